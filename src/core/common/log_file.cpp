#include "core/common/log_file.h"

#include <cstring>

bool LogFile::Open(const char* path) {
  Close();
  file_ = fopen(path, "a+");
  return file_ != nullptr;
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
