#include "core/canvas/input_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/common/report.h"

namespace {

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// Byte-for-byte comparison of two files (sizes first).
bool SameContent(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0 || sa.st_size != sb.st_size) return false;
  FILE* fa = fopen(a.c_str(), "rb");
  FILE* fb = fopen(b.c_str(), "rb");
  bool same = fa && fb;
  std::vector<char> ba(1 << 16), bb(1 << 16);
  while (same) {
    size_t na = fread(ba.data(), 1, ba.size(), fa), nb = fread(bb.data(), 1, bb.size(), fb);
    if (na != nb || memcmp(ba.data(), bb.data(), na) != 0) same = false;
    if (na == 0) break;
  }
  if (fa) fclose(fa);
  if (fb) fclose(fb);
  return same;
}

// Renames from to to unless to exists; false with errno EEXIST when it does.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link refuses an existing name too.
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return true;
  }
  if (errno != EPERM && errno != ENOTSUP) return false;
  if (Exists(to)) {
    errno = EEXIST;
    return false;
  }
  return rename(from.c_str(), to.c_str()) == 0;
}

// The backup name for path: name.ext, or the first name-N.ext that is free
// or already holds the same bytes. A name that a copy in progress reserves
// (its ".part" exists) is not free.
std::string BackupTarget(const std::string& path, const std::string& folder, int first = 0) {
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : name.substr(dot);
  for (int n = first;; ++n) {
    std::string target = folder + "/" + (n == 0 ? name : base + "-" + std::to_string(n) + extension);
    if (Exists(target + ".part")) continue;
    if (!Exists(target) || SameContent(path, target)) return target;
  }
}

void DeleteSideFiles(const std::string& path, const char* program, const Reporter& reporter) {
  std::vector<std::string> sideFiles;
  if (program && strcmp(program, "SharpCap") == 0) {
    sideFiles = {SideFilePath(path, "CameraSettings.txt"), SideFilePath(path, "Histogram.csv")};
  } else if (program && strcmp(program, "FireCapture") == 0) {
    sideFiles = {SideFilePath(path, "txt")};
  }
  for (const std::string& side : sideFiles) {
    if (side.empty()) continue;
    if (unlink(side.c_str()) != 0) reporter.Log(0, "Unable to delete '%s'.", side.c_str());
  }
}

bool MakeBackupFolder(const std::string& folder, const Reporter& reporter) {
  struct stat info;
  if (stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
  if (mkdir(folder.c_str(), 0777) == 0) return true;
  reporter.Log(0, "Unable to create folder to save your data files to!");
  return false;
}

// Moves the file into the backup folder by a rename. Returns Done, Kept, or
// NeedsCopy when the folder lies on another file system.
Disposal MoveToBackup(const InputFile& file, const std::string& folder, const Reporter& reporter,
                      std::string& target) {
  target = BackupTarget(file.path, folder);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // An identical earlier backup is simply replaced.
    bool replace = Exists(target);
    bool moved = replace ? rename(file.path.c_str(), target.c_str()) == 0 : RenameNoReplace(file.path, target);
    if (moved) {
      // A capture replaced in the instant between the check and the rename
      // would have been moved unprocessed: put it back.
      if (IdentifyFile(target) != file.identity && RenameNoReplace(target, file.path)) return Disposal::Changed;
      return Disposal::Done;
    }
    if (errno == EXDEV) return Disposal::NeedsCopy;
    if (errno != EEXIST) break;
    target = BackupTarget(file.path, folder, attempt + 1);  // taken meanwhile
  }
  reporter.Log(0, "Unable to backup your data file to '%s'.", target.c_str());
  return Disposal::Kept;
}

}  // namespace

InputFile TakeInputFile(const std::string& path, bool watched) {
  InputFile file;
  file.path = path;
  file.identity = IdentifyFile(path);
  file.watched = watched;
  return file;
}

std::string BackupFolderFor(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  return dir + "/" + kBackupFolderName;
}

std::string SideFilePath(const std::string& path, const char* replacement) {
  // Only a dot of the file name counts: "night.1/sun" has no side files.
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  return path.substr(0, dot + 1) + replacement;
}

Disposal DisposeOfInputFile(const InputFile& file, DisposalMode mode, const char* program, const Reporter& reporter,
                            BackupCopy* copy) {
  if (IdentifyFile(file.path) != file.identity) {
    reporter.Log(0, "'%s' changed after it was loaded: it stays for the next tick", file.path.c_str());
    // A writer that replaced the name left the loaded capture reachable only
    // through the file held open: it is kept in the backup folder.
    if (file.held && file.held->Identity() == file.identity && copy) {
      const std::string folder = BackupFolderFor(file.path);
      if (!MakeBackupFolder(folder, reporter)) return Disposal::Changed;
      *copy = BackupCopy{file, BackupTarget(file.path, folder), false};
      return Disposal::NeedsCopy;
    }
    return Disposal::Changed;
  }
  if (mode == DisposalMode::Delete) {
    if (unlink(file.path.c_str()) != 0) reporter.Log(0, "DeleteImage: Unable to delete '%s'.", file.path.c_str());
    DeleteSideFiles(file.path, program, reporter);
    return Disposal::Done;
  }
  const std::string folder = BackupFolderFor(file.path);
  if (!MakeBackupFolder(folder, reporter)) {
    reporter.Log(0, "Unable to backup your data file to '%s'.", BackupTarget(file.path, folder).c_str());
    return Disposal::Kept;
  }
  const bool keep = mode == DisposalMode::CopyAndKeep;
  Disposal result = Disposal::NeedsCopy;
  std::string target;
  if (!keep) result = MoveToBackup(file, folder, reporter, target);
  if (result == Disposal::NeedsCopy) {
    if (!copy) {
      reporter.Log(0, "Unable to backup your data file to '%s'.", BackupTarget(file.path, folder).c_str());
      return Disposal::Kept;
    }
    *copy = BackupCopy{file, BackupTarget(file.path, folder), !keep};
    return Disposal::NeedsCopy;
  }
  if (result == Disposal::Done) DeleteSideFiles(file.path, program, reporter);
  return result;
}

bool CopyToBackup(const BackupCopy& copy, const std::atomic<bool>* cancel, const Reporter& reporter) {
  const std::string temporary = copy.target + ".part";
  bool ok = false, cancelled = false;
  // From the file held open when there is one: the name may be another file's by now.
  int in = copy.file.held ? dup(copy.file.held->Descriptor()) : open(copy.file.path.c_str(), O_RDONLY | O_CLOEXEC);
  int out = in < 0 ? -1 : open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (in >= 0 && out >= 0) {
    std::vector<char> buffer(1 << 20);
    uint64_t offset = 0;  // positioned reads: a held file's descriptor is shared
    ok = true;
    for (;;) {
      if (cancel && cancel->load()) {
        cancelled = true;
        ok = false;
        break;
      }
      ssize_t n = pread(in, buffer.data(), buffer.size(), off_t(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      offset += uint64_t(n);
      for (ssize_t done = 0; done < n && ok;) {
        ssize_t w = write(out, buffer.data() + done, size_t(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) ok = false;
        else done += w;
      }
      if (!ok) break;
    }
    if (ok && fsync(out) != 0) ok = false;
  }
  if (out >= 0 && close(out) != 0) ok = false;
  if (in >= 0) close(in);
  // The copy must be of the file that was loaded, whole.
  const FileIdentity source = copy.file.held ? copy.file.held->Identity() : IdentifyFile(copy.file.path);
  if (ok && source.size != copy.file.identity.size) ok = false;
  if (ok) {
    // The name was free when the copy was planned; another backup may have
    // taken it since.
    std::string target = copy.target;
    const std::string folder = BackupFolderFor(copy.file.path);
    ok = false;
    for (int n = 1; n < 1000 && !ok; ++n) {
      if (RenameNoReplace(temporary, target)) ok = true;
      else if (errno != EEXIST) break;
      else if (SameContent(temporary, target)) ok = rename(temporary.c_str(), target.c_str()) == 0;
      else target = BackupTarget(copy.file.path, folder, n);
    }
  }
  if (!ok) {
    if (out >= 0) unlink(temporary.c_str());
    if (!cancelled) reporter.Log(0, "Unable to backup your data file to '%s'.", copy.target.c_str());
  }
  return ok;
}

void FinishBackup(const BackupCopy& copy, const char* program, const Reporter& reporter) {
  if (!copy.removeOriginal) return;
  if (IdentifyFile(copy.file.path) != copy.file.identity) {
    reporter.Log(0, "'%s' changed after it was loaded: it stays for the next tick", copy.file.path.c_str());
    return;
  }
  if (unlink(copy.file.path.c_str()) != 0) {
    reporter.Log(0, "DeleteImage: Unable to delete '%s'.", copy.file.path.c_str());
  }
  DeleteSideFiles(copy.file.path, program, reporter);
}

int RemoveStalePartialBackups(const std::string& folder) {
  const std::string backup = folder + "/" + kBackupFolderName;
  DIR* dir = opendir(backup.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (struct dirent* entry = readdir(dir)) {
    const size_t n = strlen(entry->d_name);
    if (n > 5 && strcmp(entry->d_name + n - 5, ".part") == 0 &&
        unlink((backup + "/" + entry->d_name).c_str()) == 0) {
      ++removed;
    }
  }
  closedir(dir);
  return removed;
}
