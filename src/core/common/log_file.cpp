/*
 * Appends time-stamped lines to one open log file and can read back the part this run wrote. Open
 * notes the file's length as sessionStart_; Write and WriteV append and flush each line and pass
 * the plain message to the mirror; SessionText reads from sessionStart_ to the end.
 */
#include "core/common/log_file.h"

#include <cstring>

bool LogFile::Open(const char* path) {
  Close();
  file_ = fopen(path, "a+");
  if (!file_) return false;
  // Lines are appended; what the file held before is earlier runs'.
  fseeko(file_, 0, SEEK_END);
  sessionStart_ = ftello(file_);
  if (sessionStart_ < 0) sessionStart_ = 0;
  return true;
}

std::string LogFile::SessionText(size_t maxBytes) const {
  if (!file_) return std::string();
  // Lines still buffered would otherwise be missing from the read.
  fflush(file_);
  if (fseeko(file_, 0, SEEK_END) != 0) return std::string();
  const off_t end = ftello(file_);
  if (end <= sessionStart_) return std::string();
  off_t start = sessionStart_;
  const bool cut = end - start > off_t(maxBytes);
  // Example: end 1000, sessionStart_ 200, maxBytes 300: the read starts at 700, and the partial
  // line before the first line end is dropped below.
  if (cut) start = end - off_t(maxBytes);
  std::string text(size_t(end - start), '\0');
  if (fseeko(file_, start, SEEK_SET) != 0) return std::string();
  text.resize(fread(&text[0], 1, text.size(), file_));
  if (cut) {
    const size_t lineStart = text.find('\n');
    text.erase(0, lineStart == std::string::npos ? text.size() : lineStart + 1);
  }
  fseeko(file_, 0, SEEK_END);  // a read and the next write need a positioning between them
  return text;
}

void LogFile::Close() {
  if (file_) fclose(file_);
  file_ = nullptr;
}

std::string LogTimeStamp(time_t when) {
  struct tm local;
  localtime_r(&when, &local);
  char text[64];
  asctime_r(&local, text);
  if (char* newline = strchr(text, '\n')) *newline = '\0';
  return text;
}

void LogFile::Write(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteV(format, args);
  va_end(args);
}

void LogFile::WriteV(const char* format, va_list args) {
  if (file_) {
    std::string stamp = LogTimeStamp(time(nullptr));
    if (format[0] != '\0') stamp += " : ";
    fputs(stamp.c_str(), file_);
    va_list copy;
    // args is read twice, here for the file and below for the mirror, so the file gets a copy.
    va_copy(copy, args);
    vfprintf(file_, format, copy);
    va_end(copy);
    fputs("\n", file_);
    fflush(file_);
  }
  if (mirror_) {
    // The window's copy is cut to its buffer; the file's has no limit.
    char text[256];
    vsnprintf(text, sizeof text, format, args);
    mirror_(text);
  }
}
