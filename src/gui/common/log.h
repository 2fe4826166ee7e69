#pragma once
// The window's side of the log: LogMessage writes through the log file that
// the application object owns (core/common/log_file.h), which also mirrors
// each line into the log window while one is open. GUI thread only: the
// stacking thread posts its lines as events instead.

#include "core/common/report.h"

class LogFile;
class wxApp;

// Implemented by the application object that owns the program's log file.
class LogOwner {
 public:
  virtual LogFile& GetLog() = 0;

 protected:
  ~LogOwner() = default;
};

// Writes one line to the log of app (nothing when app owns no log).
void LogMessage(wxApp* app, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A reporter for engine code that writes through LogMessage, filtered at debugLevel.
Reporter MakeLogReporter(int debugLevel);
