// The road of every new raw image through a layer: margin, shared size,
// bookkeeping, disk detection, the processing chain from the raw image, and
// then what becomes of the input file.
#include <wx/app.h>
#include <wx/utils.h>

#include <cstring>

#include "core/canvas/new_image.h"
#include "core/common/text.h"
#include "core/enhance/tone.h"
#include "gui/canvas/canvas.h"
#include "gui/common/log.h"
#include "gui/common/message.h"

CaptureResult ImageViewer::ProcessNewImage(wxImage& newImage, const Preferences& preferences, const InputFile& file,
                                           DeepImage* deep, bool colour) {
  const int m = preferences.ClippedMarginWidth;
  const int w = newImage.GetWidth();
  const int h = newImage.GetHeight();
  SharedImageSize shared;
  host.GetImageSize(shared.width, shared.height);
  const SharedImageSize before = shared;
  switch (CheckNewImage(w, h, m, shared)) {
    case NewImageVerdict::TooSmallForMargin:
      job.file = InputFile();
      return CaptureResult::Of(CaptureOutcome::NotShown, TooSmallForMarginText(w, h, m));
    case NewImageVerdict::WrongSize:
      job.file = InputFile();
      return CaptureResult::Of(CaptureOutcome::NotShown, SizeMismatchReason(w, h, m, shared.width, shared.height));
    case NewImageVerdict::Accepted:
      break;
  }
  if (shared.width != before.width || shared.height != before.height) host.SetImageSize(shared.width, shared.height);
  deepImage = deep ? std::move(*deep) : DeepImage();
  colourSource = colour;

  if (m == 0) {
    rawImage = newImage;
  } else {
    rawImage = wxImage(w - 2 * m, h - 2 * m, false);
    CutMargin(newImage.GetData(), w, h, m, rawImage.GetData());
  }
  fileName = file.path;
  CopyText(equipmentName, host.GetSelectedEquipment().c_str());
  StampTime();
  job.file = InputFile();

  // A disk that cannot be found is said in the status line too.
  Reporter diskLog = host.Log();
  diskLog.status = [this](const std::string& text) { host.SetStatus(FromText(text.c_str())); };
  DetectLayerDisk(kind, rawImage.GetData(), rawImage.GetWidth(), rawImage.GetHeight(), preferences, settings,
                  diskLog);

  // The display bitmap is made once, from the processed image: a bitmap of
  // the raw image first would be replaced before anything is painted.
  workBuffer.reset(new uint8_t[size_t(rawImage.GetWidth()) * rawImage.GetHeight() * 3]);
  ApplyProcessing();
  // The observer sees the capture before anything is done with its file.
  Update();
  host.NewImageReady(*this);
  return CaptureResult::Of(CaptureOutcome::Shown);
}

void ImageViewer::ApplyProcessing() {
  if (kind == LayerKind::Composite || !rawImage.IsOk()) return;
  wxBusyCursor busy;
  const int w = rawImage.GetWidth();
  const int h = rawImage.GetHeight();
  // A new image every run: copies of the previous result (animation frames,
  // snapshots) share its pixels and must not change.
  processedImage = wxImage(w, h, false);
  if (!workBuffer) workBuffer.reset(new uint8_t[size_t(w) * h * 3]);
  ProcessLayer(rawImage.GetData(), processedImage.GetData(), w, h, settings, host.GetFilterPresets(),
               workBuffer.get(), colourSource);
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
  CopyText(equipmentName, host.GetSelectedEquipment().c_str());
  StampTime();
  Repaint();
}
