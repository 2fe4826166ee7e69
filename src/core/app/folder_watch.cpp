#include "core/app/folder_watch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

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

// The first file of the folder, in listing order, that qualifies at this tick.
std::string FirstQualifyingFile(const std::string& folder, const std::string& extension,
                                time_t reference, const std::set<std::string>& skipped) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return std::string();
  std::string chosen;
  while (struct dirent* entry = readdir(dir)) {
    if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, "..")) continue;
    if (!HasExtension(entry->d_name, extension)) continue;
    std::string path = folder + "/" + entry->d_name;
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (skipped.count(path)) continue;
    if (LatestTime(info) >= reference) {
      chosen = path;
      break;
    }
  }
  closedir(dir);
  return chosen;
}

}  // namespace

bool WatchedFileTime(const char* path, time_t& time) {
  struct stat info;
  if (stat(path, &info) != 0) return false;
  time = LatestTime(info);
  return true;
}

std::string FolderWatcher::ChooseFile(const std::string& folder, const std::string& extension,
                                      time_t reference, const Reporter& reporter) {
  if (folder.empty()) return std::string();
  std::string path = FirstQualifyingFile(folder, extension, reference, skipped_);
  if (path.empty()) return path;
  reporter.Log(2, "Found file: '%s'", path.c_str());

  struct stat info;
  if (stat(path.c_str(), &info) != 0) return std::string();
  Stamp now{uint64_t(info.st_size), int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
  auto previous = seen_.find(path);
  bool settled = previous != seen_.end() && previous->second == now;
  seen_[path] = now;
  if (!settled) {
    reporter.Log(2, "File is still being written: '%s'", path.c_str());
    return std::string();
  }

  FILE* file = fopen(path.c_str(), "r+b");
  if (!file) {
    reporter.Log(2, "File is not writeable: '%s'", path.c_str());
    return std::string();
  }
  fclose(file);
  return path;
}

void FolderWatcher::Skip(const std::string& path) { skipped_.insert(path); }
