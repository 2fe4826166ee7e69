#include "core/app/folder_watch.h"

#include <dirent.h>
#include <sys/stat.h>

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

    bool keepOriginal = false;
    if (CheckCaptureComplete(path) == CaptureState::Incomplete) {
      Waiting& waiting = waiting_[path];
      if (waiting.identity != identity) waiting = {identity, now};
      if (incompleteWait_ <= 0 || now - waiting.unchangedSince < incompleteWait_) {
        reporter.Log(2, "File is still being written: '%s'", path.c_str());
        continue;
      }
      reporter.Log(0, "'%s' has stayed incomplete and unchanged for %d seconds: taken as it is, and kept in the folder",
                   path.c_str(), incompleteWait_);
      keepOriginal = true;
    }
    FILE* file = fopen(path.c_str(), "r+b");
    if (!file) {
      reporter.Log(2, "File is not writeable: '%s'", path.c_str());
      continue;
    }
    fclose(file);
    waiting_.erase(path);
    choice.action = running ? WatchAction::Load : WatchAction::Dispose;
    choice.file.path = path;
    choice.file.identity = identity;
    choice.file.deleteAfter = true;
    choice.file.keepOriginal = keepOriginal;
    break;
  }
  closedir(dir);
  // Forget incomplete files that are gone.
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    struct stat info;
    it = stat(it->first.c_str(), &info) != 0 ? waiting_.erase(it) : std::next(it);
  }
  return choice;
}
