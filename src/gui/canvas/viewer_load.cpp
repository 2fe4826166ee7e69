// Loading input files into a layer, the stacking job's thread, and what
// becomes of an input file once it has been used.
#include <wx/app.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <cstdlib>
#include <cstring>

#include "core/canvas/input_files.h"
#include "core/common/report.h"
#include "core/common/text.h"
#include "core/common/large_buffer.h"
#include "core/stacking/ser_reader.h"
#include "gui/app/log.h"
#include "gui/app/message.h"
#include "gui/app/my_frame.h"
#include "gui/canvas/canvas.h"
#include "gui/stacking/ser_processing_thread.h"

namespace {

int DebugLevel(MyFrame* frame) { return frame ? frame->GetPreferences().DebugLogLevel : 0; }

}  // namespace

void DeleteImage(const char* path) {
  wxLogNull quiet;
  MyFrame* frame = GetMainWindow();
  Preferences defaults;
  const Preferences& preferences = frame ? frame->GetPreferences() : defaults;
  bool running = frame && frame->IsRunning();
  Reporter reporter = MakeLogReporter();
  if (!DisposeOfInputFile(path, preferences.DeleteFilesAfterProcessing, running, preferences.Program,
                          reporter)) {
    // Never delete a capture that has no backup; the watcher leaves it alone.
    if (frame) frame->KeepFile(path);
  }
}

void ImageViewer::LoadFile(const char* path, bool deleteAfter) {
  if (kind == LayerKind::Composite) {
    if (deleteAfter) DeleteImage(path);
    return;
  }
  firstFrameOnly = false;
  wxLogNull quiet;
  MyFrame* frame = GetMainWindow();

  if (IsThreadRunning()) {
    if (DebugLevel(frame) >= 2) LogMessage(wxTheApp, "Worker thread is still running");
    return;
  }
  if (strcmp(path, job.path) == 0) {
    if (DebugLevel(frame) >= 2) LogMessage(wxTheApp, "Old data not removed yet");
    return;
  }
  if (!IsSerFile(path)) {
    LoadSingleImage(path, deleteAfter, frame);
  } else {
    LoadVideo(path, deleteAfter, frame);
  }
}

void ImageViewer::LoadSingleImage(const char* path, bool deleteAfter, MyFrame* frame) {
  LogMessage(wxTheApp, "Loading '%s'", path);
  wxImage image;
  bool loaded;
  {
    wxBusyCursor busy;
    loaded = image.LoadFile(FromText(path), wxBITMAP_TYPE_ANY);
    if (frame) frame->SetStatus(wxEmptyString);
  }
  if (!loaded) {
    // The file stays where it is. The watcher would offer it again at every
    // tick, ahead of every later capture, so it is left alone from now on.
    if (deleteAfter && frame) frame->KeepFile(path);
    return;
  }
  if (image.HasAlpha()) image.ClearAlpha();
  Preferences preferences = frame ? frame->GetPreferences() : Preferences();
  ProcessNewImage(image, frame, preferences, path, deleteAfter);
}

void ImageViewer::LoadVideo(const char* path, bool deleteAfter, MyFrame* frame) {
  LogMessage(wxTheApp, "Loading '%s'", path);
  wxBusyCursor busy;
  Preferences preferences = frame ? frame->GetPreferences() : Preferences();

  if (!job.reader.Open(path)) {
    if (deleteAfter) DeleteImage(path);
    LogMessage(wxTheApp, "%s", job.reader.ErrorText().c_str());
    if (frame) frame->SetStatus(FromText(job.reader.ErrorText().c_str()));
    return;
  }
  int frames = job.reader.FrameCount();
  int width = job.reader.Width();
  int height = job.reader.Height();
  if (frames <= 0) {
    job.reader.Close();
    if (preferences.DebugLogLevel >= 2) LogMessage(wxTheApp, "Data file doesn't contain any frames yet.");
    return;
  }
  if (preferences.DebugLogLevel >= 1)
    LogMessage(wxTheApp, "Video file: %d frames, %d x %d pixels", frames, width, height);

  int m = preferences.ClippedMarginWidth;
  if (frame && (frame->GetImageWidth() != 0 || frame->GetImageHeight() != 0) &&
      (frame->GetImageWidth() != width - 2 * m || frame->GetImageHeight() != height - 2 * m)) {
    job.reader.Close();
    if (deleteAfter) DeleteImage(path);
    ShowMessage(kImageSizeMessage);
    return;
  }

  job.settings = preferences;
  job.userFrameCount = 0;
  if (alignmentRegion.width != 0) {
    // Frames picked by hand arrive with the frame picker; until then the
    // user selection stacks the best ten percent.
    job.reader.Rewind();
  } else {
    firstFrameOnly = true;
    CopyText(job.settings.NumberOfFrames, "First frame only");
    LogMessage(wxTheApp, "No Alignment region defined so just display the first frame");
  }

  CopyText(job.path, path);
  job.deleteAfterProcessing = deleteAfter;
  free(job.outputBuffer);
  job.outputBuffer = static_cast<uint8_t*>(AllocateImageMemory(job.reader.FrameSize()));
  if (!job.outputBuffer) {
    job.reader.Close();
    job.path[0] = '\0';
    LogMessage(wxTheApp, "Out of memory");
    return;
  }
  StartThread();
}

void ImageViewer::StartThread() {
  job.alignmentRegion = alignmentRegion;
  job.viewer = this;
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
    job.path[0] = '\0';
  }
}

void ImageViewer::KillThread() {
  {
    wxCriticalSectionLocker lock(job.threadLock);
    // Ask the worker to stop. For a detached thread this does not wait here
    // (its destructor takes this lock); the loop below waits for it.
    if (job.thread && job.thread->Delete() != wxTHREAD_NO_ERROR &&
        job.thread->IsAlive())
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

void ImageViewer::OnThreadStatus(wxThreadEvent& event) {
  if (MyFrame* frame = GetMainWindow()) frame->SetStatus(event.GetString());
}

void ImageViewer::OnThreadLog(wxThreadEvent& event) {
  LogMessage(wxTheApp, "%s", static_cast<const char*>(event.GetString().utf8_str()));
}

void ImageViewer::OnThreadDone(wxThreadEvent&) {
  // The frame size is fixed when the reader opens; closing it forgets it.
  int width = job.reader.Width();
  int height = job.reader.Height();
  KillThread();
  uint8_t* data = job.outputBuffer;
  job.outputBuffer = nullptr;
  char path[256];
  CopyText(path, job.path);
  MyFrame* frame = GetMainWindow();
  if (job.stackedFrames < 0 || !data) {
    // A failed stacking shows nothing new and disposes of nothing: the
    // capture stays in the folder, and the watcher leaves it alone.
    free(data);
    job.path[0] = '\0';
    if (job.deleteAfterProcessing && frame) frame->KeepFile(path);
    return;
  }
  wxImage image(width, height, data, false);  // takes the buffer
  Preferences preferences = job.settings;
  ProcessNewImage(image, frame, preferences, path, job.deleteAfterProcessing);
}
