#pragma once
// An image layer (ImageViewer) and the notebook page that hosts it (ImageTab).
//
// A layer reaches its window only through the LayerHost it is given.
//
// Threads: a layer belongs to the GUI thread. While it stacks a video, one
// worker thread (SER_ProcessingThread) reads the layer's StackingJob: the
// reader and the input record (preferences snapshot, alignment-region copy,
// user frames), all written before the thread starts, and writes only the
// job's output buffer. The worker reports by posting events (status, log
// line, done) to the layer; the GUI thread reads the result only after the
// done event, once the thread has ended. threadLock guards the thread
// pointer and nothing else. A layer stops its worker before it goes.

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/overlay.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/canvas/input_files.h"
#include "core/common/deep_image.h"
#include "core/settings/layer_settings.h"
#include "core/settings/preferences.h"
#include "gui/canvas/layer_host.h"
#include "gui/stacking/stacking_job.h"

class wxDC;
class wxGraphicsContext;
class wxThreadEvent;

// The status line when a drag covers no pixel of the image (the region stays as it was).
constexpr const char* kEmptyRoiText = "ROI not changed: the rectangle dragged holds no part of the image";
constexpr const char* kEmptyAlignmentRegionText =
    "Alignment region not changed: the rectangle dragged holds no part of the image";

class ImageViewer : public wxScrolledWindow {
 public:
  ImageViewer(wxWindow* parent, LayerHost& host, const LayerSettings* initial, LayerKind kind);
  ~ImageViewer() override;

  // Loading and processing. A path is taken as the file it names now. The
  // result (Pending for a video being stacked) goes to the host as well,
  // once per file: at once, or when the stack ends.
  CaptureResult LoadFile(const char* path, bool watched);
  CaptureResult LoadFile(const InputFile& file);
  // Shows a new raw image: Shown, or NotShown with the reason (its size).
  // deep, when given, is the new image before any tone curve (taken over
  // when the image is); colour marks a colour source (shown without tint).
  CaptureResult ProcessNewImage(wxImage& newImage, const Preferences& preferences, const InputFile& file,
                                DeepImage* deep = nullptr, bool colour = false);
  void ApplyProcessing();
  void ComposeLayers(const ImageViewer& proms, const ImageViewer& surface);
  void ClearImages();
  void ClearDiskCircle(bool reprocess);
  void ClearAlignmentRegion(bool repaint);
  void ClearRoi(bool repaint);
  void CopyDiskCircle(const LayerSettings& source);

  // Setters: store, then re-process or repaint.
  void SetColour(float red, float green, float blue);
  void SetSharpen(const char* name, float strength);
  void SetDenoise(const char* name);
  void SetContrastGamma(float contrast, float gamma);
  void SetDiskOptions(bool blackout, bool showOutline);
  void SetShowEarth(bool show);
  void SetZoom(float zoom, int panX, int panY);
  void ShowAlignmentRegion(bool show);
  void SetShowAlignmentPoints(bool show);
  void ShowRoi(bool show);

  bool GetAlignmentRegion(ImageRegion& out) const;
  void GetPan(int& x, int& y) const;
  void StampTime();

  bool StartThread();  // false when the worker could not start (the job is released)
  void KillThread();

  // Draws the layer, its overlays and text lines into a client area of the
  // given size (the paint handler's buffer, or a memory DC in tests).
  void Render(wxDC& dc, const wxSize& size, int debugLevel) const;
  void Render(wxGraphicsContext& gc, const wxSize& size, int debugLevel) const;

  // Read access for the main window, the drawing code and tests.
  LayerKind GetKind() const { return kind; }
  const LayerSettings& GetSettings() const { return settings; }
  const wxImage& GetRawImage() const { return rawImage; }
  const wxImage& GetProcessedImage() const { return processedImage; }
  // The last input before any tone curve, 16 bits a sample (a stack, a FITS
  // image, or an 8-bit picture times 257); empty when there is none.
  const DeepImage& GetDeepImage() const { return deepImage; }
  bool IsColourSource() const { return colourSource; }
  const wxBitmap& GetDisplayBitmap() const { return displayBitmap; }
  const char* GetFileName() const { return fileName.c_str(); }
  const char* GetTimeStamp() const { return timeStamp; }
  const ImageRegion& GetRoi() const { return roi; }
  bool IsRoiShown() const { return showRoi; }
  bool IsAlignmentRegionShown() const { return showAlignmentRegion; }
  bool IsAnimationActive() const { return animationActive; }
  void SetAnimationActive(bool active) { animationActive = active; }
  bool IsThreadRunning();
  bool IsFirstFrameOnly() const { return firstFrameOnly; }
  const std::string& GetJobPath() const { return job.file.path; }

 protected:
  void Repaint();
  void ForgetDisk();
  void OnPaint(wxPaintEvent& event);
  void OnEraseBackground(wxEraseEvent& event);
  void OnThreadStatus(wxThreadEvent& event);
  void OnThreadLog(wxThreadEvent& event);
  void OnThreadDone(wxThreadEvent& event);
  // Mouse and keys (viewer_interaction.cpp).
  void OnLeftDown(wxMouseEvent& event);
  void OnRightDown(wxMouseEvent& event);
  void OnMiddleDown(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnMiddleUp(wxMouseEvent& event);
  void OnLeftDoubleClick(wxMouseEvent& event);
  void OnWheel(wxMouseEvent& event);
  void OnChar(wxKeyEvent& event);
  void OnDropFiles(wxDropFilesEvent& event);
  void PlaceEdgePoint(int windowX, int windowY);
  void FinishDrag();
  void DrawRubberBand();
  void RemoveRubberBand();
  int ToImageX(int windowX) const;
  int ToImageY(int windowY) const;

  CaptureResult Load(const InputFile& file);
  CaptureResult LoadSingleImage(const InputFile& file);
  CaptureResult LoadVideo(const InputFile& file);

  LayerHost& host;
  StackingJob job;
  LayerKind kind;
  wxBitmap displayBitmap;
  wxImage rawImage;
  wxImage processedImage;
  std::unique_ptr<uint8_t[]> workBuffer;
  DeepImage deepImage;              // the input before any tone curve (full frame, margin included)
  bool colourSource = false;        // a colour video or FITS image: shown in its own colours, no tint
  LayerSettings settings;
  int mouseDownX = -1, mouseDownY = -1;
  int dragKind = 0;                 // 0 none, 1 ROI, 2 alignment region
  int panX = 0, panY = 0;
  int dragEndX = -1, dragEndY = -1;
  bool showRoi = true;
  ImageRegion roi;
  bool showAlignmentRegion = true;
  ImageRegion alignmentRegion;
  std::vector<ImageRegion> alignmentPoints;  // blocks of the last "Multi-point" stack, drawn when settings ask
  int earthX = -1, earthY = -1;
  wxBitmap earthBitmap;
  std::string fileName;
  char equipmentName[128] = {};
  char timeStamp[64] = {};
  bool diskMoved = false;
  bool animationActive = false;
  bool firstFrameOnly = false;
  wxOverlay rubberBand;             // the rubber band drawn over the painted layer

  friend class ImageViewerTestAccess;
  friend class ViewerPaintTestAccess;
  wxDECLARE_EVENT_TABLE();
};

// A notebook page holding one layer.
class ImageTab : public wxPanel {
 public:
  ImageTab(wxWindow* notebook, LayerHost& host, const LayerSettings* initial, LayerKind kind);
  ImageViewer* GetViewer() const { return viewer_; }

 private:
  void OnSize(wxSizeEvent& event);

  ImageViewer* viewer_;
};
