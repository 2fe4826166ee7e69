#pragma once
// The headless part of the folder watcher: which file of the watched folder
// to handle at a tick, and whether to load it or, while processing is
// suspended, to put it away.
//
// A file qualifies when its name ends in ".<extension>" (case-sensitive), it
// is a regular file, its time (the latest of its access, modification and
// status-change times) is not earlier than the reference time, and it is
// whole by its own format (capture_complete.h). Whole by its format is not
// enough: a writer that sets the file to its final size first and fills it
// afterwards (a copy over a network share often does) makes a file that
// looks whole long before it is. So a whole file is taken only once its
// writer is done with it as well: the kernel said the writer closed it
// (inotify's close-after-write, with no write after it), or, where the file
// system does not tell (network shares), its size and modification time
// were the same at the tick before. Where the kernel does report the file's
// writes, only the close counts (a writer may pause for longer than a tick),
// or the file unchanged for the incomplete wait should the close never come. A file that stays incomplete and unchanged for the
// incomplete wait is taken as it is (logged), and is then backed up but never
// deleted. Files that are not ready are passed over for that tick, so they
// never hold up the files after them. The first qualifying file in the order
// the file system lists them is chosen.
//
// Files the program could not use are passed over until they change (or the
// program restarts): they are remembered by path and identity, so a new
// capture under the same name is taken again. Files being copied into the
// backup folder are left alone until the copy is done.

#include <ctime>
#include <map>
#include <set>
#include <string>

#include "core/canvas/input_files.h"
#include "core/common/file_identity.h"

struct Reporter;

// The time of a file as the watcher sees it; false when it cannot be read.
bool WatchedFileTime(const char* path, time_t& time);

enum class WatchAction {
  None,     // nothing to do at this tick
  Load,     // processing runs: hand the file to the current layer
  Dispose,  // processing is suspended: put the file away (backup)
};

struct WatchChoice {
  WatchAction action = WatchAction::None;
  InputFile file;  // watched: its fate is decided once it has been used
};

class FolderWatcher {
 public:
  FolderWatcher();
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // Seconds an incomplete file must stay unchanged before it is taken as it
  // is (0 or less: never).
  void SetIncompleteWait(int seconds) { incompleteWait_ = seconds; }

  // The file to handle at this tick. now is a steady clock in seconds. Logs
  // (at level 2) "Found file: '%s'", "File is still being written: '%s'"
  // and "File is not writeable: '%s'"; at level 0 when a file is taken
  // incomplete after the wait.
  WatchChoice ChooseFile(const std::string& folder, const std::string& extension, time_t reference, bool running,
                         double now, const Reporter& reporter);

  // A file that must not be offered again until it changes.
  void Skip(const std::string& path, const FileIdentity& identity);
  bool IsSkipped(const std::string& path, const FileIdentity& identity) const;

  // Starts hearing of the writers of folder (ChooseFile does so by itself;
  // a file closed before the folder is heard waits one tick to be seen unchanged).
  void Listen(const std::string& folder);

  // A file being copied into the backup folder: left alone until Release.
  void MarkBusy(const std::string& path) { busy_.insert(path); }
  void Release(const std::string& path) { busy_.erase(path); }

 private:
  struct Waiting {
    FileIdentity identity;
    double unchangedSince = 0;
  };
  bool Passed(const std::string& path, const FileIdentity& identity);
  bool WriterDone(const std::string& path, const FileIdentity& identity, double now);
  void ReadKernelEvents();

  int incompleteWait_ = 60;
  int inotify_ = -1;           // the kernel's file events of the listened folder; -1 without
  int listening_ = -1;         // the watch descriptor of that folder
  std::string listenedFolder_;
  std::map<std::string, bool> closedAfterWrite_;  // by path: the last event was the writer's close
  std::map<std::string, Waiting> lastTick_;  // whole files not yet taken, as the last tick saw them
  std::map<std::string, Waiting> waiting_;     // incomplete files seen, by path
  std::map<std::string, FileIdentity> skipped_;
  std::set<std::string> busy_;
};
