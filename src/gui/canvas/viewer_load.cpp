// Loading input files into a layer, and the stacking job's thread.
#include <wx/app.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <cstdlib>
#include <cstring>

#include "core/canvas/new_image.h"
#include "core/common/deep_files.h"
#include "core/common/image_files.h"
#include "core/common/text.h"
#include "core/common/large_buffer.h"
#include "core/common/report.h"
#include "core/stacking/ser_reader.h"
#include "gui/canvas/canvas.h"
#include "gui/common/log.h"
#include "gui/common/message.h"
#include "core/stacking/stacking_job.h"
#include "gui/stacking/frame_picker.h"
#include "gui/stacking/ser_processing_thread.h"

namespace {
constexpr int kMostUserFrames = 1000;  // the room the job keeps for frames picked by hand
}  // namespace

CaptureResult ImageViewer::LoadFile(const char* path, bool watched) { return LoadFile(TakeInputFile(path, watched)); }

CaptureResult ImageViewer::LoadFile(const InputFile& file) {
  const CaptureResult result = Load(file);
  if (result.outcome != CaptureOutcome::Pending) host.CaptureSettled(file, result);
  return result;
}

CaptureResult ImageViewer::Load(const InputFile& file) {
  if (kind == LayerKind::Composite) return CaptureResult::Of(CaptureOutcome::NotShown, kCompositeSelectedReason);
  firstFrameOnly = false;
  wxLogNull quiet;
  const Reporter log = host.Log();

  if (IsThreadRunning()) {
    log.Log(2, "Worker thread is still running");
    return CaptureResult::Of(CaptureOutcome::Busy);
  }
  if (file.path == job.file.path) {
    log.Log(2, "Old data not removed yet");
    return CaptureResult::Of(CaptureOutcome::Busy);
  }
  return IsSerFile(file.path.c_str()) && !IsFitsPath(file.path) ? LoadVideo(file) : LoadSingleImage(file);
}

CaptureResult ImageViewer::LoadSingleImage(const InputFile& file) {
  host.Log().Log(0, "Loading '%s'", file.path.c_str());
  wxImage image;
  bool loaded;
  // FITS images are read by the engine, 16 bits a sample; other pictures by
  // the toolkit, their 16-bit form being the 8-bit one times 257.
  const bool fits = IsFitsPath(file.path);
  DeepImage deep;
  std::string error;
  {
    wxBusyCursor busy;
    if (fits) {
      loaded = ReadFitsFile(file.path, deep, error) && image.Create(deep.width, deep.height, false);
      if (loaded) DeepToRgb(deep, image.GetData());
    } else {
      // The toolkit's decoders trust the sizes in a header; a hostile one
      // never reaches them.
      if (!CheckImageFileHeader(file.path, error)) {
        host.SetStatus(wxEmptyString);
        return CaptureResult::Of(CaptureOutcome::NotShown, Format("'%s' is not an image the program can read: %s",
                                                                   file.path.c_str(), error.c_str()));
      }
      loaded = image.LoadFile(FromText(file.path.c_str()), wxBITMAP_TYPE_ANY) && image.IsOk();
    }
    host.SetStatus(wxEmptyString);
  }
  if (!loaded) {
    // The file stays where it is; the watcher passes it over until it changes.
    return CaptureResult::Of(CaptureOutcome::Failed,
                             error.empty() ? Format("'%s' could not be read as an image", file.path.c_str())
                                           : Format("'%s' could not be read: %s", file.path.c_str(), error.c_str()));
  }
  host.SetStatus(wxString::Format("Shown: %s", FromText(file.path.c_str())));
  if (image.HasAlpha()) image.ClearAlpha();
  if (!fits) DeepFromRgb(image.GetData(), image.GetWidth(), image.GetHeight(), deep);
  alignmentPoints.clear();
  Preferences preferences = host.GetPreferences();
  return ProcessNewImage(image, preferences, file, &deep, fits && deep.channels == 3);
}

CaptureResult ImageViewer::LoadVideo(const InputFile& file) {
  const char* path = file.path.c_str();
  Reporter reporter = host.Log();
  reporter.Log(0, "Loading '%s'", path);
  wxBusyCursor busy;
  Preferences preferences = host.GetPreferences();

  if (!job.reader.Open(path)) {
    // Not a video the program can stack (a colour pattern or a depth it does
    // not read, a broken header).
    return CaptureResult::Of(CaptureOutcome::NotShown, job.reader.ErrorText());
  }
  const int frames = job.reader.FrameCount();
  const int width = job.reader.Width();
  const int height = job.reader.Height();
  if (frames <= 0) {
    job.reader.Close();
    reporter.Log(2, "Data file doesn't contain any frames yet.");
    // Left in place; a watched file waits until it changes.
    return CaptureResult::Of(CaptureOutcome::Incomplete);
  }
  reporter.Log(1, "Video file: %d frames, %d x %d pixels", frames, width, height);

  SharedImageSize shared;
  host.GetImageSize(shared.width, shared.height);
  if (!VideoFitsSharedSize(shared, width, height, preferences.ClippedMarginWidth)) {
    job.reader.Close();
    return CaptureResult::Of(CaptureOutcome::NotShown,
                             SizeMismatchReason(width, height, preferences.ClippedMarginWidth, shared.width,
                                                shared.height));
  }

  job.input.settings = preferences;
  job.input.userFrames.clear();
  if (alignmentRegion.width != 0) {
    if (StackingModeFor(preferences.NumberOfFrames) == StackingMode::UserSelection) {
      // The user picks the frames; meanwhile the watcher only puts new
      // files away. Nothing picked stacks the best ten percent.
      const bool wasRunning = host.IsRunning();
      if (wasRunning) host.SetRunning(false);
      {
        FramePickerDialog picker(this, job.reader, alignmentRegion, kMostUserFrames, job.input.userFrames);
        picker.ShowModal();
      }
      if (wasRunning) host.SetRunning(true);
    }
    job.reader.Rewind();
  }
  firstFrameOnly = ApplyFirstFrameOnlyRule(job.input.settings, alignmentRegion.width != 0, reporter);

  job.file = file;
  // Held open until the job's input has been disposed of: a capture the
  // writer replaces under its name meanwhile can still be backed up.
  if (file.watched) job.file.held = std::make_shared<OpenFile>(file.path);
  free(job.outputBuffer);
  job.outputBuffer = static_cast<uint8_t*>(AllocateImageMemory(job.reader.FrameSize()));
  if (!job.outputBuffer) {
    job.reader.Close();
    job.file = InputFile();
    reporter.Log(0, "Out of memory");
    return CaptureResult::Of(CaptureOutcome::Failed, "out of memory");
  }
  if (!StartThread()) return CaptureResult::Of(CaptureOutcome::Failed, "the stacking thread could not start");
  return CaptureResult::Of(CaptureOutcome::Pending);
}

bool ImageViewer::StartThread() {
  job.input.alignmentRegion = alignmentRegion;
  job.sink = this;
  job.stackedFrames = 0;
  SER_ProcessingThread* thread = new SER_ProcessingThread(&job);
  {
    wxCriticalSectionLocker lock(job.threadLock);
    job.thread = thread;
  }
  if (thread->Run() != wxTHREAD_NO_ERROR) {
    wxLogError("%s: %s: Can't create the thread!", "canvas", "ImageViewer::StartThread");
    delete thread;  // its destructor clears the job's pointer
    // Nothing will stack: release what the load prepared.
    job.reader.Close();
    free(job.outputBuffer);
    job.outputBuffer = nullptr;
    job.file = InputFile();
    return false;
  }
  return true;
}

void ImageViewer::KillThread() {
  {
    wxCriticalSectionLocker lock(job.threadLock);
    // Ask the worker to stop. For a detached thread this does not wait here
    // (its destructor takes this lock); the loop below waits for it.
    if (job.thread && job.thread->Delete() != wxTHREAD_NO_ERROR && job.thread->IsAlive())
      wxLogError("%s: %s: Can't delete the thread!", "canvas", "ImageViewer::KillThread");
  }
  for (;;) {
    {
      wxCriticalSectionLocker lock(job.threadLock);
      if (!job.thread) break;
    }
    wxThread::Sleep(1);
  }
  job.reader.Close();
}

void ImageViewer::OnThreadStatus(wxThreadEvent& event) { host.SetStatus(event.GetString()); }

void ImageViewer::OnThreadLog(wxThreadEvent& event) {
  host.Log().Log(0, "%s", static_cast<const char*>(event.GetString().utf8_str()));
}

void ImageViewer::OnThreadDone(wxThreadEvent&) {
  // The frame size is fixed when the reader opens; closing it forgets it.
  const int width = job.reader.Width();
  const int height = job.reader.Height();
  KillThread();
  uint8_t* data = job.outputBuffer;
  job.outputBuffer = nullptr;
  const InputFile file = job.file;
  if (job.stackedFrames < 0 || !data) {
    // A failed stacking shows nothing new: the capture stays in the folder,
    // passed over until it changes.
    free(data);
    job.file = InputFile();
    host.CaptureSettled(file, CaptureResult::Of(CaptureOutcome::Failed, "its frames could not be stacked"));
    return;
  }
  wxImage image(width, height, data, false);  // takes the buffer
  if (job.quality.Rated()) host.StackRated(job.quality);
  job.quality.Clear();
  alignmentPoints.swap(job.alignmentPoints);
  job.alignmentPoints.clear();
  const Preferences preferences = job.input.settings;
  DeepImage deep = std::move(job.deep);
  job.deep = DeepImage();
  const CaptureResult result = ProcessNewImage(image, preferences, file, &deep, job.reader.IsColour());
  host.CaptureSettled(file, result);
}
