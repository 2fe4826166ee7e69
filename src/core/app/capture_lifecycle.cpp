/*
 * Turns a layer's answer for a watched capture into one fate and carries it out. DecideCaptureFate
 * picks the fate from the outcome and the file's wholeness. Settle then deletes, moves or copies
 * the file through DisposeOfInputFile, or tells the FolderWatcher to pass it over. Copies onto
 * another file system run on the BackupCopier. Their end is posted back to the owner's thread,
 * where CopyDone finishes them with the program and reporter stored by the latest Settle.
 */
#include "core/app/capture_lifecycle.h"

#include "core/canvas/backup_copier.h"
#include "core/common/text.h"

// Only Shown can lead to Delete, and only when all three flags hold; every other outcome that
// reaches the end gets Backup or CopyAndKeep by wholeness alone. Example: Shown, whole,
// deleteFiles on but paused gives Backup, and Paused with whole false gives CopyAndKeep, so a file
// taken incomplete is never moved or removed.
CaptureFate DecideCaptureFate(CaptureOutcome outcome, bool whole, bool deleteFiles, bool running) {
  switch (outcome) {
    case CaptureOutcome::Pending:
      return CaptureFate::Pending;
    case CaptureOutcome::Busy:
      return CaptureFate::Retry;
    case CaptureOutcome::Incomplete:
      return CaptureFate::Wait;
    case CaptureOutcome::Failed:
      return CaptureFate::Keep;
    case CaptureOutcome::Shown:
      if (whole && deleteFiles && running) return CaptureFate::Delete;
      break;
    case CaptureOutcome::NotShown:
    case CaptureOutcome::Paused:
      break;
  }
  return whole ? CaptureFate::Backup : CaptureFate::CopyAndKeep;
}

// Says how to take captures of the new size: "Clear images" lets any size in.
std::string SizeMismatchReason(int width, int height, int margin, int sharedWidth, int sharedHeight) {
  // With margin 16, a 1280x960 capture also shows 1248x928, the margin taken off both sides.
  if (margin == 0)
    return Format("%dx%d differs from the %dx%d on screen (\"Clear images\" takes the new size)", width, height,
                  sharedWidth, sharedHeight);
  return Format("%dx%d (%dx%d without the clipped margin) differs from the %dx%d on screen (\"Clear images\" takes "
                "the new size)",
                width, height, width - 2 * margin, height - 2 * margin, sharedWidth, sharedHeight);
}

CaptureLifecycle::CaptureLifecycle(Post post, Reporter copyLog)
    : post_(std::move(post)), alive_(std::make_shared<bool>(true)) {
  // The posted functions hold alive_ only weakly: once the destructor resets it, lock() gives null
  // and an end still queued does nothing.
  std::weak_ptr<bool> alive = alive_;
  copier_ = std::make_unique<BackupCopier>(
      [this, alive](const BackupCopy& copy, bool ok) {
        // On the copier's thread: the end is finished on the owner's.
        post_([this, alive, copy, ok] {
          if (alive.lock()) CopyDone(copy, ok);
        });
      },
      std::move(copyLog));
}

CaptureLifecycle::~CaptureLifecycle() {
  copier_.reset();  // cancels a copy in progress and waits for the thread
  // Reset after the copier, so the worker is already joined and posts nothing more; ends posted
  // before that then find null.
  alive_.reset();
}

WatchChoice CaptureLifecycle::Tick(const std::string& folder, const std::string& extension, time_t reference,
                                   bool running, double now, const Reporter& reporter) {
  // insert().second is true only the first time a folder comes in this run, so stale .part files
  // are swept once per folder and never for an empty folder.
  if (!folder.empty() && cleanedFolders_.insert(folder).second) {
    if (int removed = RemoveStalePartialBackups(folder))
      reporter.Log(0, "Removed %d unfinished backup copies from an earlier run", removed);
  }
  return watcher_.ChooseFile(folder, extension, reference, running, now, reporter);
}

void CaptureLifecycle::Keep(const InputFile& file, const Reporter& reporter) {
  // Same path and identity already skipped: nothing more to do, so the message is logged once per
  // version of the file.
  if (watcher_.IsSkipped(file.path, file.identity)) return;
  watcher_.Skip(file.path, file.identity);
  reporter.Log(0, "'%s' stays in the folder and is not processed again until it changes", file.path.c_str());
}

Settlement CaptureLifecycle::Settle(const InputFile& file, const CaptureResult& result,
                                    const DisposalSettings& settings, const Reporter& reporter) {
  // Stored before any return, because CopyDone finishes every copy still in flight with these, not
  // with the settings of the Settle that started it.
  program_ = settings.program;
  reporter_ = reporter;
  Settlement settlement;
  if (!file.watched) return settlement;  // a dropped file is the user's own
  settlement.fate = DecideCaptureFate(result.outcome, file.whole, settings.deleteFiles, settings.running);
  const bool notShown = result.outcome == CaptureOutcome::NotShown;
  switch (settlement.fate) {
    case CaptureFate::Pending:
    case CaptureFate::Retry:
      return settlement;
    case CaptureFate::Wait:
      // Skipped silently until it changes; Skip also drops the file's incomplete-wait record.
      watcher_.Skip(file.path, file.identity);
      return settlement;
    case CaptureFate::Keep:
      settlement.notice = Format("Not shown: %s; it stays in the folder", result.reason.c_str());
      reporter.Log(0, "%s", settlement.notice.c_str());
      Keep(file, reporter);
      return settlement;
    case CaptureFate::Delete:
    case CaptureFate::Backup:
    case CaptureFate::CopyAndKeep:
      break;
  }
  const DisposalMode mode = settlement.fate == CaptureFate::Delete   ? DisposalMode::Delete
                            : settlement.fate == CaptureFate::Backup ? DisposalMode::Move
                                                                     : DisposalMode::CopyAndKeep;
  BackupCopy copy;
  // copy is filled only when the answer is NeedsCopy.
  const Disposal disposal = DisposeOfInputFile(file, mode, settings.program.c_str(), reporter, &copy);
  switch (disposal) {
    case Disposal::Done:
      // A file kept in place must not be taken again.
      if (mode == DisposalMode::CopyAndKeep) watcher_.Skip(file.path, file.identity);
      break;
    case Disposal::Changed:
      break;  // a new capture under that name: the next tick sees it
    case Disposal::Kept:
      Keep(file, reporter);  // never delete a capture that has no backup
      if (notShown) {
        settlement.notice = Format("Not shown: %s; it stays in the folder", result.reason.c_str());
        reporter.Log(0, "%s", settlement.notice.c_str());
      }
      return settlement;
    case Disposal::NeedsCopy:
      // The backup folder is on another file system: the copy runs off this
      // thread, and the watcher leaves the file alone meanwhile.
      watcher_.MarkBusy(copy.file.path);
      // Stays counted until its posted end reaches CopyDone.
      ++copiesInFlight_;
      copier_->Start(copy);
      break;
  }
  if (notShown) {
    settlement.notice =
        Format("Not shown: %s; kept in %s", result.reason.c_str(), BackupFolderFor(file.path).c_str());
    reporter.Log(0, "%s", settlement.notice.c_str());
  } else if (result.outcome == CaptureOutcome::Paused) {
    reporter.Log(2, "Paused so remove file '%s'", file.path.c_str());
  }
  return settlement;
}

void CaptureLifecycle::CopyDone(const BackupCopy& copy, bool ok) {
  // A failed copy keeps the original and passes it over until it changes; a finished one removes
  // the original only when removeOriginal is set, otherwise the file stays and is skipped.
  --copiesInFlight_;
  watcher_.Release(copy.file.path);
  if (!ok) {
    Keep(copy.file, reporter_);
    return;
  }
  FinishBackup(copy, program_.c_str(), reporter_);
  if (!copy.removeOriginal) watcher_.Skip(copy.file.path, copy.file.identity);
}
