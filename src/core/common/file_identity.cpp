/*
 * Identifies a file by device, inode, size and modification time in nanoseconds, either by path or
 * through a descriptor held open by OpenFile; anything other than a regular file gets the invalid
 * default identity.
 */
#include "core/common/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileIdentity IdentityOf(const struct stat& info) {
  FileIdentity identity;
  if (!S_ISREG(info.st_mode)) return identity;
  identity.device = uint64_t(info.st_dev);
  identity.inode = uint64_t(info.st_ino);
  identity.size = int64_t(info.st_size);
  identity.modifiedNs = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return identity;
}

}  // namespace

FileIdentity IdentifyFile(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return FileIdentity();
  return IdentityOf(info);
}

// O_CLOEXEC keeps the descriptor out of child processes; if open fails, fd_ is -1 and IsOpen is
// false.
OpenFile::OpenFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

OpenFile::~OpenFile() {
  if (fd_ >= 0) close(fd_);
}

FileIdentity OpenFile::Identity() const {
  struct stat info;
  if (fd_ < 0 || fstat(fd_, &info) != 0) return FileIdentity();
  return IdentityOf(info);
}
