#pragma once
// The stacking worker of a layer.
//
// Threads: the GUI thread prepares a layer's StackingJob (stacking_job.h:
// open reader, input record, output buffer) and starts one detached
// SER_ProcessingThread for it. The worker reads only that job and writes
// only the job's output buffer, stackedFrames and the reader's buffers. It
// reports by posting EVT_SER_THREAD events to the job's sink (the layer):
// ID_THREAD_STATUS (status text), ID_THREAD_LOG (log line) and, last,
// ID_THREAD_DONE. The GUI thread reads the result only after ID_THREAD_DONE,
// once ImageViewer::KillThread has seen the thread pointer cleared by the
// thread's destructor. The job's threadLock guards that pointer and nothing
// else. A delete request (program end) stops the stacking between frames.

#include <wx/event.h>
#include <wx/thread.h>

struct StackingJob;

wxDECLARE_EVENT(EVT_SER_THREAD, wxThreadEvent);

enum SerThreadEventId {
  ID_THREAD_STATUS = 141,
  ID_THREAD_LOG = 142,
  ID_THREAD_DONE = 143,
};

class SER_ProcessingThread : public wxThread {
 public:
  explicit SER_ProcessingThread(StackingJob* job);
  ~SER_ProcessingThread() override;

 protected:
  ExitCode Entry() override;

 private:
  void Post(int id, const char* message);

  StackingJob* job;
  char text[256] = {};
};
