#include "core/canvas/input_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "core/common/report.h"

namespace {

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// Byte-for-byte comparison of two files.
bool SameContent(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  std::vector<char> ba(1 << 16), bb(1 << 16);
  for (;;) {
    fa.read(ba.data(), std::streamsize(ba.size()));
    fb.read(bb.data(), std::streamsize(bb.size()));
    std::streamsize na = fa.gcount(), nb = fb.gcount();
    if (na != nb || memcmp(ba.data(), bb.data(), size_t(na)) != 0) return false;
    if (na == 0) return true;
  }
}

// Copies source to target through a temporary name, so that a failed copy
// never leaves a truncated file under the backup's name.
bool CopyFile(const std::string& source, const std::string& target) {
  std::string temporary = target + ".part";
  FILE* in = fopen(source.c_str(), "rb");
  if (!in) return false;
  FILE* out = fopen(temporary.c_str(), "wb");
  if (!out) {
    fclose(in);
    return false;
  }
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  for (;;) {
    size_t n = fread(buffer.data(), 1, buffer.size(), in);
    if (n > 0 && fwrite(buffer.data(), 1, n, out) != n) ok = false;
    if (n < buffer.size()) {
      if (ferror(in)) ok = false;
      break;
    }
    if (!ok) break;
  }
  fclose(in);
  if (fflush(out) != 0 || fsync(fileno(out)) != 0) ok = false;
  if (fclose(out) != 0) ok = false;
  if (ok && rename(temporary.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) unlink(temporary.c_str());
  return ok;
}

// The name for the backup of path: name.ext, or the first name-N.ext that is
// free or already holds the same bytes.
std::string BackupTarget(const std::string& path, const std::string& folder) {
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : name.substr(dot);
  std::string target = folder + "/" + name;
  for (int n = 1; Exists(target) && !SameContent(path, target); ++n)
    target = folder + "/" + base + "-" + std::to_string(n) + extension;
  return target;
}

}  // namespace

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

bool BackupInputFile(const std::string& path, const Reporter& reporter, std::string* backupPath) {
  std::string folder = BackupFolderFor(path);
  struct stat info;
  bool isFolder = stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  if (!isFolder && mkdir(folder.c_str(), 0777) != 0) {
    reporter.Log(0, "Unable to create folder to save your data files to!");
  }
  std::string target = BackupTarget(path, folder);
  if (backupPath) *backupPath = target;
  if (!CopyFile(path, target)) {
    reporter.Log(0, "Unable to backup your data file to '%s'.", target.c_str());
    return false;
  }
  return true;
}

bool DisposeOfInputFile(const std::string& path, bool deleteFiles, bool running, const char* program,
                        const Reporter& reporter) {
  if (!(deleteFiles && running) && !BackupInputFile(path, reporter)) return false;
  if (unlink(path.c_str()) != 0) reporter.Log(0, "DeleteImage: Unable to delete '%s'.", path.c_str());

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
  return true;
}
