/*
 * Sends printf-style lines to the application's log file when the app implements LogOwner.
 * MakeLogReporter wraps this in a Reporter and passes each line through "%s", so percent signs in
 * the line print as text.
 */
#include "gui/common/log.h"

#include <wx/app.h>

#include <cstdarg>

#include "core/common/log_file.h"

void LogMessage(wxApp* app, const char* format, ...) {
  LogOwner* owner = dynamic_cast<LogOwner*>(app);
  if (!owner) return;
  va_list args;
  va_start(args, format);
  owner->GetLog().WriteV(format, args);
  va_end(args);
}

Reporter MakeLogReporter(int debugLevel) {
  Reporter reporter;
  reporter.debugLevel = debugLevel;
  reporter.log = [](const std::string& line) { LogMessage(wxTheApp, "%s", line.c_str()); };
  return reporter;
}
