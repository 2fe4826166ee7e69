#pragma once
// The program's log file: one line per message, the local time in the
// 24-character asctime form, " : " when the format is not empty, the
// message, a line end; flushed at once. The window and the command-line tool
// write the same lines through it.
//
// A mirror, when set, receives each message again without the time stamp,
// cut to 255 bytes (the log window shows it). One thread at a time: the
// window writes from its GUI thread only.

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <sys/types.h>

class LogFile {
 public:
  LogFile() = default;
  ~LogFile() { Close(); }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Opens path for appending ("a+"); false when it cannot.
  bool Open(const char* path);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

  // The lines this run has written so far, with their time stamps, at most
  // the last maxBytes of them (from a line start); empty when none.
  std::string SessionText(size_t maxBytes = 256 * 1024) const;

  void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void WriteV(const char* format, va_list args);

  // Receives every message without its time stamp; empty: none.
  void SetMirror(std::function<void(const char* text)> mirror) { mirror_ = std::move(mirror); }

 private:
  FILE* file_ = nullptr;
  off_t sessionStart_ = 0;  // where this run's lines begin in the file
  std::function<void(const char*)> mirror_;
};

// The asctime form of a moment in local time: "Mon Dec 14 11:56:07 2026".
std::string LogTimeStamp(time_t when);
