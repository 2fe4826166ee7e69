/*
 * Builds, tears down, clears and configures an image layer. The constructor points the stacking
 * job's sink at the layer and routes the worker's status, log and done events to their handlers.
 * The destructor stops the worker before freeing the job's output buffer. Setters store into
 * settings, then either rerun ApplyProcessing (colour, sharpen, denoise, contrast and gamma) or
 * only repaint (disk options, Earth, zoom and pan, region display). The Clear methods reset
 * regions and disk state, repainting or reprocessing only when asked.
 */
#include <wx/dcbuffer.h>
#include <wx/filefn.h>
#include <wx/log.h>

#include <algorithm>
#include <cstdlib>

#include <cstring>
#include <ctime>

#include "core/common/text.h"
#include "gui/canvas/canvas.h"
#include "gui/stacking/ser_processing_thread.h"

wxBEGIN_EVENT_TABLE(ImageViewer, wxScrolledWindow)
  EVT_PAINT(ImageViewer::OnPaint)
  EVT_ERASE_BACKGROUND(ImageViewer::OnEraseBackground)
  EVT_LEFT_DOWN(ImageViewer::OnLeftDown)
  EVT_RIGHT_DOWN(ImageViewer::OnRightDown)
  EVT_MIDDLE_DOWN(ImageViewer::OnMiddleDown)
  EVT_LEFT_UP(ImageViewer::OnLeftUp)
  EVT_MIDDLE_UP(ImageViewer::OnMiddleUp)
  EVT_MOTION(ImageViewer::OnMotion)
  EVT_LEFT_DCLICK(ImageViewer::OnLeftDoubleClick)
  EVT_DROP_FILES(ImageViewer::OnDropFiles)
  EVT_MOUSEWHEEL(ImageViewer::OnWheel)
  EVT_CHAR(ImageViewer::OnChar)
wxEND_EVENT_TABLE()

ImageViewer::ImageViewer(wxWindow* parent, LayerHost& layerHost, const LayerSettings* initial, LayerKind layerKind)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                       wxHSCROLL | wxVSCROLL | wxBORDER_NONE),
      host(layerHost),
      kind(layerKind) {
  // The worker's results and events come back to this layer through the job's sink.
  job.sink = this;
  if (initial) settings = *initial;
  // A layer starts without a disk, whatever the record it was made from holds.
  ForgetDisk();

  // The paint handler draws the whole client area itself, so the toolkit does no background
  // erasing of its own.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  wxImage earth;
  // earth.png is looked up in the current folder. When it is missing or unreadable, earthBitmap
  // stays invalid, and wxLogNull keeps the loader from showing an error.
  wxString earthPath = wxString::Format("./%s", "earth.png");
  if (wxFileExists(earthPath)) {
    wxLogNull quiet;
    if (earth.LoadFile(earthPath, wxBITMAP_TYPE_PNG)) earthBitmap = wxBitmap(earth);
  }
  DragAcceptFiles(true);
  // The three thread events share one event type and are told apart only by their id.
  Bind(EVT_SER_THREAD, &ImageViewer::OnThreadStatus, this, ID_THREAD_STATUS);
  Bind(EVT_SER_THREAD, &ImageViewer::OnThreadLog, this, ID_THREAD_LOG);
  Bind(EVT_SER_THREAD, &ImageViewer::OnThreadDone, this, ID_THREAD_DONE);
}

ImageViewer::~ImageViewer() {
  // No worker may outlive the layer whose job it works on.
  KillThread();
  free(job.outputBuffer);
}

bool ImageViewer::IsThreadRunning() {
  // Only the thread pointer is read under the lock; a non-null pointer counts as a running worker.
  wxCriticalSectionLocker lock(job.threadLock);
  return job.thread != nullptr;
}

void ImageViewer::Repaint() { Refresh(true); }

void ImageViewer::ForgetDisk() {
  settings.edgePointCount = 0;
  for (EdgePoint& point : settings.edgePoints) point = EdgePoint{};
  settings.disk = DiskCircle{};
}

void ImageViewer::ClearImages() {
  // The pixels are blanked (3 bytes each, so 640×480 gives 921,600 bytes) while the images keep
  // their size. The size_t cast makes the product be computed in size_t rather than int.
  if (rawImage.IsOk()) memset(rawImage.GetData(), 0, size_t(rawImage.GetWidth()) * rawImage.GetHeight() * 3);
  if (processedImage.IsOk())
    memset(processedImage.GetData(), 0, size_t(processedImage.GetWidth()) * processedImage.GetHeight() * 3);
  displayBitmap = wxNullBitmap;
  mouseDownX = mouseDownY = -1;
  panX = panY = 0;
  earthX = earthY = -1;
  ForgetDisk();
  diskMoved = false;
  fileName.clear();
  timeStamp[0] = '\0';
  alignmentRegion = ImageRegion{};
  alignmentPoints.clear();
  roi = ImageRegion{};
  Repaint();
}

void ImageViewer::ClearDiskCircle(bool reprocess) {
  ForgetDisk();
  diskMoved = false;
  if (reprocess) ApplyProcessing();
}

void ImageViewer::ClearAlignmentRegion(bool repaint) {
  alignmentRegion = ImageRegion{};
  alignmentPoints.clear();
  if (repaint) Repaint();
}

void ImageViewer::ClearRoi(bool repaint) {
  roi = ImageRegion{};
  if (repaint) Repaint();
}

void ImageViewer::CopyDiskCircle(const LayerSettings& source) {
  std::copy(std::begin(source.edgePoints), std::end(source.edgePoints), std::begin(settings.edgePoints));
  settings.disk = source.disk;
  // The count is set to 3 whatever the source's count is. Nothing is reprocessed or repainted
  // here.
  settings.edgePointCount = 3;
  diskMoved = false;
}

void ImageViewer::SetColour(float red, float green, float blue) {
  settings.red = red;
  settings.green = green;
  settings.blue = blue;
  ApplyProcessing();
}

void ImageViewer::SetSharpen(const char* name, float strength) {
  CopyText(settings.sharpenFilter, name);
  settings.sharpenStrength = strength;
  ApplyProcessing();
}

void ImageViewer::SetDenoise(const char* name) {
  CopyText(settings.denoiseFilter, name);
  ApplyProcessing();
}

void ImageViewer::SetContrastGamma(float contrast, float gamma) {
  settings.contrast = contrast;
  settings.gamma = gamma;
  ApplyProcessing();
}

// Unlike the setters above, this only repaints; ApplyProcessing is not run.
void ImageViewer::SetDiskOptions(bool blackout, bool showOutline) {
  settings.blackoutDisk = blackout;
  settings.showDiskOutline = showOutline;
  Repaint();
}

void ImageViewer::SetShowEarth(bool show) {
  settings.showEarth = show;
  Repaint();
}

// Zoom and pan are stored as given, with no range check.
void ImageViewer::SetZoom(float zoom, int x, int y) {
  settings.zoom = zoom;
  panX = x;
  panY = y;
  Repaint();
}

void ImageViewer::ShowAlignmentRegion(bool show) {
  showAlignmentRegion = show;
  Repaint();
}

void ImageViewer::SetShowAlignmentPoints(bool show) {
  settings.showAlignmentPoints = show;
  Repaint();
}

void ImageViewer::ShowRoi(bool show) {
  showRoi = show;
  Repaint();
}

bool ImageViewer::GetAlignmentRegion(ImageRegion& out) const {
  // A width of zero counts as no region, and out is then left untouched.
  if (alignmentRegion.width == 0) return false;
  out = alignmentRegion;
  return true;
}

void ImageViewer::GetPan(int& x, int& y) const {
  x = panX;
  y = panY;
}

void ImageViewer::StampTime() {
  time_t now = time(nullptr);
  char text[64];
  // ctime_r writes a fixed-form local time ending in a newline, which is cut off before the text
  // is kept.
  ctime_r(&now, text);
  if (char* newline = strchr(text, '\n')) *newline = '\0';
  CopyText(timeStamp, text);
}

