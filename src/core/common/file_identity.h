#pragma once
// Which file a path names at a moment: device, inode, size and modification
// time. A capture replaced under the same name, or still growing, has
// another identity, so the program can tell "the file it loaded" from
// "whatever is under that name now".

#include <cstdint>
#include <string>

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = -1;  // -1: no file
  int64_t modifiedNs = 0;

  bool Valid() const { return size >= 0; }
  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && size == o.size && modifiedNs == o.modifiedNs;
  }
  bool operator!=(const FileIdentity& o) const { return !(*this == o); }
};

// The identity of the regular file at path; invalid when there is none.
FileIdentity IdentifyFile(const std::string& path);

// A file held open for reading, so that what was loaded stays reachable
// while a job runs, even after a writer replaces the name with a new file.
class OpenFile {
 public:
  explicit OpenFile(const std::string& path);
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  // The identity of the open file now; invalid when it is not open.
  FileIdentity Identity() const;

 private:
  int fd_ = -1;
};
