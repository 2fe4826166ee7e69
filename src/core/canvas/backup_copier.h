#pragma once
// Copies into the backup folder that run off the window's thread.
//
// Threads: one worker thread, started with the first copy, takes the queued
// copies in order and runs CopyToBackup on each; when a copy ends it calls
// done (on the worker thread) with the copy and whether it succeeded. The
// owner hands the result back to its own thread from there (the window posts
// it to itself). The destructor cancels the copy in progress (its partial
// file is removed), drops the queued ones (their originals stay where they
// are) and waits for the worker, so no callback comes after it.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "core/canvas/input_files.h"
#include "core/common/report.h"

class BackupCopier {
 public:
  using Done = std::function<void(const BackupCopy& copy, bool ok)>;

  BackupCopier(Done done, Reporter reporter) : done_(std::move(done)), reporter_(std::move(reporter)) {}
  ~BackupCopier();
  BackupCopier(const BackupCopier&) = delete;
  BackupCopier& operator=(const BackupCopier&) = delete;

  void Start(const BackupCopy& copy);

 private:
  void Work();

  Done done_;
  Reporter reporter_;  // its log callback is called on the worker thread
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<BackupCopy> queue_;
  std::atomic<bool> cancel_{false};
  bool stopping_ = false;
  std::thread worker_;
};
