/*
 * Runs queued backup copies one at a time on a worker started with the first copy; mutex_ guards
 * queue_ and stopping_, while cancel_ is read by the copy itself.
 */
#include "core/canvas/backup_copier.h"

BackupCopier::~BackupCopier() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  cancel_ = true;
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void BackupCopier::Start(const BackupCopy& copy) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(copy);
  if (!worker_.joinable()) worker_ = std::thread(&BackupCopier::Work, this);
  wake_.notify_one();
}

void BackupCopier::Work() {
  for (;;) {
    BackupCopy copy;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      copy = queue_.front();
      queue_.pop_front();
    }
    const bool ok = CopyToBackup(copy, &cancel_, reporter_);
    // A copy cut short by the destructor reports nothing, so no callback follows destruction.
    if (cancel_.load()) return;
    done_(copy, ok);
  }
}
