// Loading input files into a layer, and the stacking job's thread.
#include <wx/app.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <cstdlib>
#include <cstring>

#include "core/canvas/new_image.h"
#include "core/common/deep_files.h"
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

void ImageViewer::LoadFile(const char* path, bool deleteAfter) { LoadFile(TakeInputFile(path, deleteAfter)); }

void ImageViewer::LoadFile(const InputFile& file) {
  if (kind == LayerKind::Composite) {
    if (file.deleteAfter) host.DeleteImage(file);
    return;
  }
  firstFrameOnly = false;
  wxLogNull quiet;
  const int debugLevel = host.GetPreferences().DebugLogLevel;

  if (IsThreadRunning()) {
    if (debugLevel >= 2) LogMessage(wxTheApp, "Worker thread is still running");
    return;
  }
  if (file.path == job.file.path) {
    if (debugLevel >= 2) LogMessage(wxTheApp, "Old data not removed yet");
    return;
  }
  if (!IsSerFile(file.path.c_str()) || IsFitsPath(file.path)) {
    LoadSingleImage(file);
  } else {
    LoadVideo(file);
  }
}

void ImageViewer::LoadSingleImage(const InputFile& file) {
  LogMessage(wxTheApp, "Loading '%s'", file.path.c_str());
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
      loaded = image.LoadFile(FromText(file.path.c_str()), wxBITMAP_TYPE_ANY);
    }
    host.SetStatus(wxEmptyString);
  }
  if (!loaded) {
    if (!error.empty()) {
      LogMessage(wxTheApp, "%s", error.c_str());
      host.SetStatus(FromText(error.c_str()));
    }
    // The file stays where it is; the watcher passes it over until it changes.
    if (file.deleteAfter) host.KeepFile(file);
    return;
  }
  if (image.HasAlpha()) image.ClearAlpha();
  if (!fits) DeepFromRgb(image.GetData(), image.GetWidth(), image.GetHeight(), deep);
  alignmentPoints.clear();
  Preferences preferences = host.GetPreferences();
  ProcessNewImage(image, preferences, file, &deep, fits && deep.channels == 3);
}

void ImageViewer::LoadVideo(const InputFile& file) {
  const char* path = file.path.c_str();
  LogMessage(wxTheApp, "Loading '%s'", path);
  wxBusyCursor busy;
  Preferences preferences = host.GetPreferences();
  Reporter reporter = MakeLogReporter(preferences.DebugLogLevel);

  if (!job.reader.Open(path)) {
    if (file.deleteAfter) host.DeleteImage(file);
    LogMessage(wxTheApp, "%s", job.reader.ErrorText().c_str());
    host.SetStatus(FromText(job.reader.ErrorText().c_str()));
    return;
  }
  const int frames = job.reader.FrameCount();
  const int width = job.reader.Width();
  const int height = job.reader.Height();
  if (frames <= 0) {
    job.reader.Close();
    reporter.Log(2, "Data file doesn't contain any frames yet.");
    // Left in place; a watched file waits until it changes.
    if (file.deleteAfter) host.KeepFile(file);
    return;
  }
  reporter.Log(1, "Video file: %d frames, %d x %d pixels", frames, width, height);

  SharedImageSize shared;
  host.GetImageSize(shared.width, shared.height);
  if (!VideoFitsSharedSize(shared, width, height, preferences.ClippedMarginWidth)) {
    job.reader.Close();
    if (file.deleteAfter) host.DeleteImage(file);
    ShowMessageLater(kImageSizeMessage, this);
    return;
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
  if (file.deleteAfter) job.file.held = std::make_shared<OpenFile>(file.path);
  free(job.outputBuffer);
  job.outputBuffer = static_cast<uint8_t*>(AllocateImageMemory(job.reader.FrameSize()));
  if (!job.outputBuffer) {
    job.reader.Close();
    job.file = InputFile();
    LogMessage(wxTheApp, "Out of memory");
    if (file.deleteAfter) host.KeepFile(file);
    return;
  }
  StartThread();
}

void ImageViewer::StartThread() {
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
  }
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
  LogMessage(wxTheApp, "%s", static_cast<const char*>(event.GetString().utf8_str()));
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
    // A failed stacking shows nothing new and disposes of nothing: the
    // capture stays in the folder, passed over until it changes.
    free(data);
    job.file = InputFile();
    if (file.deleteAfter) host.KeepFile(file);
    return;
  }
  wxImage image(width, height, data, false);  // takes the buffer
  alignmentPoints.swap(job.alignmentPoints);
  job.alignmentPoints.clear();
  const Preferences preferences = job.input.settings;
  DeepImage deep = std::move(job.deep);
  job.deep = DeepImage();
  ProcessNewImage(image, preferences, file, &deep, job.reader.IsColour());
}
