#pragma once
// The life of a capture, from the watched folder to its end, decided in one
// place.
//
// The watcher chooses a file that is whole and whose writer is done with it
// (folder_watch.h); the window hands it to the selected layer, and the layer
// answers with one CaptureResult for the file (for a video, once its stack
// is done). Settle then decides the file's fate once, by one rule:
//
//   shown (or stacked into what is shown) and whole:
//       deleted when "Delete files after processing" is on and processing
//       runs, otherwise moved into the backup folder;
//   not shown (the Composite tab is selected, another size than the image
//   on screen, a file the program cannot use), or processing paused:
//       moved into the backup folder, and the status line and the log say
//       why ("Not shown: ...; kept in ...");
//   taken incomplete after the long wait: copied into the backup folder and
//       left where it is, never removed;
//   incomplete (a video without frames yet): left alone until it changes;
//   busy (the layer still works on the one before): left for the next tick;
//   failed (unreadable, the stack failed): left where it is, passed over
//       until it changes, and said so.
// A backup that fails keeps the file where it is. So a capture is deleted
// only when it was shown and is whole.
//
// Threads: everything runs on the owner's thread except the copies into a
// backup folder on another file system, which run on the copier's thread
// (backup_copier.h); their end is handed back through post, which must run
// the function it is given on the owner's thread (the window posts it to
// itself; a test may queue it). The destructor cancels a copy in progress
// (the original stays) and waits for the thread.

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "core/app/folder_watch.h"
#include "core/canvas/input_files.h"
#include "core/common/report.h"

class BackupCopier;

enum class CaptureOutcome {
  Shown,       // on screen, or stacked into what is shown
  NotShown,    // refused for a reason the user can act on (reason says which)
  Paused,      // arrived while processing was paused or suspended: put away unseen
  Busy,        // the layer still works on the capture before: untouched, offered again
  Incomplete,  // not all there yet: untouched until it changes
  Failed,      // could not be read or stacked (reason says why): kept in place
  Pending,     // a video being stacked: its result comes when the stack ends
};

struct CaptureResult {
  CaptureOutcome outcome = CaptureOutcome::Failed;
  std::string reason;  // NotShown, Failed: why, in words for the status line

  static CaptureResult Of(CaptureOutcome outcome, std::string reason = std::string()) {
    return CaptureResult{outcome, std::move(reason)};
  }
};

enum class CaptureFate {
  Delete,       // removed with its side files
  Backup,       // moved into the backup folder (side files removed)
  CopyAndKeep,  // copied into the backup folder, left in place
  Retry,        // untouched; the next tick offers it again
  Wait,         // untouched; passed over until it changes
  Keep,         // untouched; passed over until it changes, and said so
  Pending,      // nothing yet: the layer's result comes later
};

// The one rule. whole: not taken incomplete after the long wait.
CaptureFate DecideCaptureFate(CaptureOutcome outcome, bool whole, bool deleteFiles, bool running);

// "1280x960 differs from the 640x480 on screen" (with the size the clipped
// margin leaves when margin is not 0).
std::string SizeMismatchReason(int width, int height, int margin, int sharedWidth, int sharedHeight);

constexpr const char* kCompositeSelectedReason = "the Composite tab is selected";

// What the settings of the moment say about disposal.
struct DisposalSettings {
  bool deleteFiles = true;  // "Delete files after processing"
  bool running = false;     // processing runs
  std::string program;      // the capture program, for its side files
};

struct Settlement {
  CaptureFate fate = CaptureFate::Retry;
  std::string notice;  // for the user (status line and notices); empty when all went as it should
};

class CaptureLifecycle {
 public:
  using Post = std::function<void(std::function<void()>)>;

  // copyLog: the reporter the copy thread logs through (its log callback is
  // called on that thread).
  CaptureLifecycle(Post post, Reporter copyLog);
  ~CaptureLifecycle();
  CaptureLifecycle(const CaptureLifecycle&) = delete;
  CaptureLifecycle& operator=(const CaptureLifecycle&) = delete;

  void SetIncompleteWait(int seconds) { watcher_.SetIncompleteWait(seconds); }
  // Starts hearing the writers of folder before the first tick there.
  void Listen(const std::string& folder) { watcher_.Listen(folder); }

  // The file to hand over at this tick (folder_watch.h); the first tick in a
  // folder also removes the partial copies an interrupted run left there.
  WatchChoice Tick(const std::string& folder, const std::string& extension, time_t reference, bool running,
                   double now, const Reporter& reporter);

  // Decides and carries out the fate of a watched capture from the layer's
  // result. The notice (also logged) tells the user about a capture that
  // was not shown or is kept.
  Settlement Settle(const InputFile& file, const CaptureResult& result, const DisposalSettings& settings,
                    const Reporter& reporter);

  // Copies into a backup folder on another file system not yet finished.
  int CopiesInFlight() const { return copiesInFlight_; }

 private:
  void CopyDone(const BackupCopy& copy, bool ok);
  void Keep(const InputFile& file, const Reporter& reporter);

  Post post_;
  FolderWatcher watcher_;
  std::unique_ptr<BackupCopier> copier_;
  std::set<std::string> cleanedFolders_;  // folders whose stale partial backups are gone
  int copiesInFlight_ = 0;
  // The latest settings and reporter: a copy's end is finished with them.
  std::string program_;
  Reporter reporter_;
  std::shared_ptr<bool> alive_;  // posted ends that arrive after the destructor do nothing
};
