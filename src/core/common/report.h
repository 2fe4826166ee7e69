#pragma once
// How engine code talks to whoever runs it.
//
// Code in quorvane_core never reaches for a window. It is handed a Reporter
// whose callbacks the GUI, a test or the command-line tool fill in; an empty
// callback does nothing. Each call site states its own debug level: a message
// is passed on when the reporter's debugLevel is at least that level
// (0 always, 1 detail, 2 diagnostics).

#include <functional>
#include <string>

struct Reporter {
  std::function<void(const std::string&)> log;     // one log line, without a line end
  std::function<void(const std::string&)> status;  // a short status text
  int debugLevel = 0;

  // Formats printf-style and passes the line to log when debugLevel >= level.
  void Log(int level, const char* format, ...) const __attribute__((format(printf, 3, 4)));
  // Formats printf-style and passes the text to status.
  void Status(const char* format, ...) const __attribute__((format(printf, 2, 3)));
};
