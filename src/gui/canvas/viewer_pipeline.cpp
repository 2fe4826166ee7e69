// The road of every new raw image through a layer: margin, shared size,
// bookkeeping, disk detection, and the processing chain from the raw image.
#include <wx/app.h>
#include <wx/utils.h>

#include <cstring>

#include "core/common/text.h"
#include "core/enhance/disk_detection.h"
#include "core/enhance/layer_filters.h"
#include "core/enhance/pipeline.h"
#include "core/enhance/tone.h"
#include "gui/app/log.h"
#include "gui/app/message.h"
#include "gui/app/my_frame.h"
#include "gui/canvas/canvas.h"

void ImageViewer::ProcessNewImage(wxImage& newImage, MyFrame* mainWindow, const Preferences& preferences,
                                  const char* path, bool deleteAfter) {
  int m = preferences.ClippedMarginWidth;
  int w = newImage.GetWidth();
  int h = newImage.GetHeight();
  // A margin that leaves no pixels (or a negative one) cannot be cut.
  if (m < 0 || w - 2 * m <= 0 || h - 2 * m <= 0) {
    LogMessage(wxTheApp, "Image of %d x %d pixels is too small for a clipped margin of %d pixels", w, h, m);
    if (deleteAfter) DeleteImage(path);
    job.path[0] = '\0';
    return;
  }
  wxImage candidate = m == 0 ? newImage : newImage.GetSubImage(wxRect(m, m, w - 2 * m, h - 2 * m));

  if (mainWindow) {
    int currentWidth = mainWindow->GetImageWidth();
    int currentHeight = mainWindow->GetImageHeight();
    if (currentWidth != 0 && currentHeight != 0 &&
        (candidate.GetWidth() != currentWidth || candidate.GetHeight() != currentHeight)) {
      if (deleteAfter) DeleteImage(path);
      job.path[0] = '\0';
      ShowMessage(kImageSizeMessage);
      return;
    }
    if (currentWidth == 0 && currentHeight == 0)
      mainWindow->SetImageSize(candidate.GetWidth(), candidate.GetHeight());
  }

  rawImage = candidate;
  CopyText(fileName, path);
  CopyText(equipmentName, mainWindow ? mainWindow->GetSelectedEquipment() : "");
  StampTime();
  if (deleteAfter) DeleteImage(path);
  job.path[0] = '\0';

  if (kind == LayerKind::Proms) {
    Reporter reporter = MakeLogReporter();
    reporter.debugLevel = preferences.DebugLogLevel;
    DetectDiskCircle(rawImage.GetData(), rawImage.GetWidth(), rawImage.GetHeight(),
                     preferences.EdgeDetectionPercentage_DimDisk,
                     preferences.EdgeDetectionPercentage_BrightDisk,
                     preferences.DiskPointDistanceFraction, settings, reporter);
  }

  // The display bitmap is made once, from the processed image: a bitmap of
  // the raw image first would be replaced before anything is painted.
  workBuffer.reset(new uint8_t[size_t(rawImage.GetWidth()) * rawImage.GetHeight() * 3]);
  ApplyProcessing();

  if (mainWindow) {
    mainWindow->ImageReadyForAnimation();
    mainWindow->ImageReadyForGuiding();
  }
}

void ImageViewer::ApplyProcessing() {
  if (kind == LayerKind::Composite || !rawImage.IsOk()) return;
  wxBusyCursor busy;
  int w = rawImage.GetWidth();
  int h = rawImage.GetHeight();
  // A new image every run: copies of the previous result (animation frames,
  // snapshots) share its pixels and must not change.
  processedImage = wxImage(w, h, false);

  // Presets are looked up by name at every run, as the lists may name a
  // preset that the file does not hold.
  MyFrame* frame = GetMainWindow();
  LayerFilters filters = ResolveLayerFilters(frame ? frame->GetFilterPresets() : nullptr, settings);
  if (!workBuffer) workBuffer.reset(new uint8_t[size_t(w) * h * 3]);

  ProcessLayerImage(rawImage.GetData(), processedImage.GetData(), w, h, settings,
                    filters.haveSharpen ? &filters.sharpen : nullptr, filters.median, workBuffer.get());
  displayBitmap = wxBitmap(processedImage);
  Repaint();
}

void ImageViewer::ComposeLayers(const ImageViewer& proms, const ImageViewer& surface) {
  const wxImage& top = proms.GetProcessedImage();
  const wxImage& disk = surface.GetProcessedImage();
  if (!top.IsOk() || !disk.IsOk() || top.GetWidth() != disk.GetWidth() ||
      top.GetHeight() != disk.GetHeight())
    return;
  processedImage = wxImage(top.GetWidth(), top.GetHeight(), false);
  ComposeLayerImages(top.GetData(), disk.GetData(), processedImage.GetData(), top.GetWidth(),
                     top.GetHeight(), proms.GetSettings().disk, surface.GetSettings().disk);
  displayBitmap = wxBitmap(processedImage);
  MyFrame* frame = GetMainWindow();
  CopyText(equipmentName, frame ? frame->GetSelectedEquipment() : "");
  StampTime();
  Repaint();
}
