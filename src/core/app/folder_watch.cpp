#include "core/app/folder_watch.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/app/capture_complete.h"
#include "core/common/report.h"

namespace {

bool HasExtension(const char* name, const std::string& extension) {
  size_t length = strlen(name);
  if (length < extension.size() + 1) return false;
  const char* dot = name + length - extension.size() - 1;
  return *dot == '.' && memcmp(dot + 1, extension.data(), extension.size()) == 0;
}

time_t LatestTime(const struct stat& info) {
  return std::max({info.st_atim.tv_sec, info.st_mtim.tv_sec, info.st_ctim.tv_sec});
}

}  // namespace

FolderWatcher::FolderWatcher() { inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC); }

FolderWatcher::~FolderWatcher() {
  if (inotify_ >= 0) close(inotify_);
}

void FolderWatcher::Listen(const std::string& folder) {
  if (inotify_ < 0 || folder == listenedFolder_) return;
  if (listening_ >= 0) inotify_rm_watch(inotify_, listening_);
  ReadKernelEvents();  // the old folder's, dropped with its paths below
  closedAfterWrite_.clear();
  listenedFolder_ = folder;
  listening_ = inotify_add_watch(inotify_, folder.c_str(),
                                 IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE);
  if (listening_ < 0) listenedFolder_.clear();  // tried again at the next tick (the folder may come)
}

// Drains the kernel's events: for each file, whether the last thing its
// writers did was to close it after writing (a file moved in counts as
// closed; a write, a truncation or a new file under the name does not).
void FolderWatcher::ReadKernelEvents() {
  if (inotify_ < 0) return;
  alignas(struct inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t n = read(inotify_, buffer, sizeof buffer);
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      at += ssize_t(sizeof(struct inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        closedAfterWrite_.clear();  // events lost: every file waits to be seen unchanged
        continue;
      }
      if (event->wd == listening_ && (event->mask & IN_IGNORED)) {
        listening_ = -1;  // the folder went away: heard again at the next tick that finds it
        listenedFolder_.clear();
        continue;
      }
      if (event->wd != listening_ || event->len == 0) continue;
      const std::string path = listenedFolder_ + "/" + event->name;
      if (event->mask & (IN_DELETE | IN_MOVED_FROM)) closedAfterWrite_.erase(path);
      else closedAfterWrite_[path] = (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0;
    }
  }
}

// Whether the writer of a whole file is done with it. Where the kernel
// reports the file's writes, only the writer's close says so (a writer may
// pause for longer than a tick between two parts), or, should the close
// never come, the file unchanged for the incomplete wait. Where it reports
// nothing of the file (a network share, or a file written before the folder
// was heard), the file must be as the last tick saw it.
bool FolderWatcher::WriterDone(const std::string& path, const FileIdentity& identity, double now) {
  auto closed = closedAfterWrite_.find(path);
  if (closed != closedAfterWrite_.end() && closed->second) return true;
  Waiting& seen = lastTick_[path];
  if (seen.identity != identity) {
    seen = {identity, now};
    return false;
  }
  if (closed == closedAfterWrite_.end()) return true;
  return incompleteWait_ > 0 && now - seen.unchangedSince >= incompleteWait_;
}

bool WatchedFileTime(const char* path, time_t& time) {
  struct stat info;
  if (stat(path, &info) != 0) return false;
  time = LatestTime(info);
  return true;
}

void FolderWatcher::Skip(const std::string& path, const FileIdentity& identity) {
  skipped_[path] = identity;
  waiting_.erase(path);
}

bool FolderWatcher::IsSkipped(const std::string& path, const FileIdentity& identity) const {
  auto it = skipped_.find(path);
  return it != skipped_.end() && it->second == identity;
}

// True when the file is one to leave alone at this tick for what the
// watcher knows of it: skipped and unchanged, or being copied.
bool FolderWatcher::Passed(const std::string& path, const FileIdentity& identity) {
  if (busy_.count(path)) return true;
  auto skipped = skipped_.find(path);
  if (skipped == skipped_.end()) return false;
  if (skipped->second == identity) return true;
  skipped_.erase(skipped);  // it changed: a new chance
  return false;
}

WatchChoice FolderWatcher::ChooseFile(const std::string& folder, const std::string& extension, time_t reference,
                                      bool running, double now, const Reporter& reporter) {
  WatchChoice choice;
  if (folder.empty() || extension.empty()) return choice;
  Listen(folder);
  ReadKernelEvents();
  DIR* dir = opendir(folder.c_str());
  if (!dir) return choice;
  while (struct dirent* entry = readdir(dir)) {
    if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, "..")) continue;
    if (!HasExtension(entry->d_name, extension)) continue;
    std::string path = folder + "/" + entry->d_name;
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (LatestTime(info) < reference) continue;
    const FileIdentity identity = IdentifyFile(path);
    if (!identity.Valid() || Passed(path, identity)) continue;
    reporter.Log(2, "Found file: '%s'", path.c_str());

    bool whole = true;
    if (CheckCaptureComplete(path) == CaptureState::Incomplete) {
      Waiting& waiting = waiting_[path];
      if (waiting.identity != identity) waiting = {identity, now};
      if (incompleteWait_ <= 0 || now - waiting.unchangedSince < incompleteWait_) {
        reporter.Log(2, "File is still being written: '%s'", path.c_str());
        continue;
      }
      reporter.Log(0, "'%s' has stayed incomplete and unchanged for %d seconds: taken as it is, and kept in the folder",
                   path.c_str(), incompleteWait_);
      whole = false;
    } else if (!WriterDone(path, identity, now)) {
      reporter.Log(2, "File is whole but may still be written: '%s'", path.c_str());
      continue;
    }
    FILE* file = fopen(path.c_str(), "r+b");
    if (!file) {
      reporter.Log(2, "File is not writeable: '%s'", path.c_str());
      continue;
    }
    fclose(file);
    waiting_.erase(path);
    lastTick_.erase(path);
    closedAfterWrite_.erase(path);
    choice.action = running ? WatchAction::Load : WatchAction::Dispose;
    choice.file.path = path;
    choice.file.identity = identity;
    choice.file.watched = true;
    choice.file.whole = whole;
    break;
  }
  closedir(dir);
  // Forget files that are gone.
  struct stat info;
  for (auto it = waiting_.begin(); it != waiting_.end();)
    it = stat(it->first.c_str(), &info) != 0 ? waiting_.erase(it) : std::next(it);
  for (auto it = lastTick_.begin(); it != lastTick_.end();)
    it = stat(it->first.c_str(), &info) != 0 ? lastTick_.erase(it) : std::next(it);
  return choice;
}
