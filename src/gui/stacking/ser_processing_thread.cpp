/*
 * Runs one layer's stacking job on a detached thread. Entry sends the job's status and log text
 * through the text buffer as events queued on the job's sink, runs the stacking into the job's
 * result fields, then posts the done event last. The destructor clears the job's thread pointer
 * under threadLock, which is how the GUI thread learns the worker has gone.
 */
#include "gui/stacking/ser_processing_thread.h"

#include <wx/image.h>
#include <wx/log.h>

#include <cstring>

#include "core/common/report.h"
#include "core/common/text.h"
#include "core/stacking/stacking_job.h"
#include "gui/stacking/stacking_job.h"

wxDEFINE_EVENT(EVT_SER_THREAD, wxThreadEvent);

SER_ProcessingThread::SER_ProcessingThread(StackingJob* stackingJob)
    : wxThread(wxTHREAD_DETACHED), job(stackingJob) {}

SER_ProcessingThread::~SER_ProcessingThread() {
  wxCriticalSectionLocker lock(job->threadLock);
  job->thread = nullptr;
}

void SER_ProcessingThread::Post(int id, const char* message) {
  wxThreadEvent event(EVT_SER_THREAD, id);
  if (message) event.SetString(wxString::FromUTF8(message));
  // The event is copied (with its text) into the GUI thread's queue.
  wxQueueEvent(job->sink, event.Clone());
}

wxThread::ExitCode SER_ProcessingThread::Entry() {
  Reporter reporter;
  reporter.debugLevel = job->input.settings.DebugLogLevel;
  reporter.status = [this](const std::string& message) {
    CopyText(text, message.c_str());
    Post(ID_THREAD_STATUS, text);
  };
  reporter.log = [this](const std::string& message) {
    CopyText(text, message.c_str());
    Post(ID_THREAD_LOG, text);
  };
  StackingHooks hooks;
  hooks.shouldStop = [this]() { return TestDestroy(); };
  hooks.savePng = [](const std::string& path, const uint8_t* rgb, int width, int height) {
    wxImage image(width, height, false);
    // rgb must hold width times height times 3 bytes, packed as wxImage stores them.
    memcpy(image.GetData(), rgb, size_t(width) * height * 3);
    wxLogNull quiet;
    return image.SaveFile(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_PNG);
  };
  job->stackedFrames =
      RunStackingJob(job->reader, job->input, job->outputBuffer, reporter, hooks, nullptr, &job->alignmentPoints,
                     &job->quality);
  // Cleared first, so a failed run (stackedFrames -1) leaves no deep image from an earlier job.
  job->deep = DeepImage();
  if (job->stackedFrames >= 0) job->reader.DeepResult(job->deep);
  Post(ID_THREAD_DONE, nullptr);
  return 0;
}
