#pragma once
// The headless part of the folder watcher: which file of the watched folder
// to take at a tick.
//
// A file qualifies when its name ends in ".<extension>" (case-sensitive), it
// is a regular file, and its time (the latest of its access, modification
// and status-change times) is not earlier than the reference time. The first
// qualifying file in the order the file system lists them is chosen. A
// capture program may still be writing it, and on Linux opening a file for
// update succeeds all the same, so a file is taken only once its size and
// modification time are unchanged since the previous tick that saw it.

#include <cstdint>
#include <ctime>
#include <map>
#include <set>
#include <string>

struct Reporter;

// The time of a file as the watcher sees it; false when it cannot be read.
bool WatchedFileTime(const char* path, time_t& time);

class FolderWatcher {
 public:
  // Returns the path of the file to handle at this tick, or "" when there is
  // none yet. Logs (at level 2) "Found file: '%s'", "File is still being
  // written: '%s'" and "File is not writeable: '%s'".
  std::string ChooseFile(const std::string& folder, const std::string& extension, time_t reference,
                         const Reporter& reporter);

  // A file that must not be offered again until the program restarts (its
  // backup failed, so it was kept in place).
  void Skip(const std::string& path);
  bool IsSkipped(const std::string& path) const { return skipped_.count(path) != 0; }

 private:
  struct Stamp {
    uint64_t size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const Stamp& o) const { return size == o.size && modifiedNs == o.modifiedNs; }
  };
  std::map<std::string, Stamp> seen_;
  std::set<std::string> skipped_;
};
