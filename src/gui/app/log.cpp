/*
 * Writes log lines: each one gets a local-time stamp and goes to the application's log file, when
 * MyApp has one, and to the main window's log dialog, when that exists. The file copy is flushed
 * after every line. MakeLogReporter wraps LogMessage with the debug level from the preferences.
 */
#include "gui/app/log.h"

#include <wx/app.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/common/report.h"
#include "gui/app/log_dialog.h"
#include "gui/app/my_app.h"
#include "gui/app/my_frame.h"

void LogMessage(wxApp* app, const char* format, ...) {
  MyApp* myApp = dynamic_cast<MyApp*>(app);
  FILE* file = myApp ? myApp->GetLogFile() : nullptr;

  char stamp[64];
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char asciiTime[32];
  asctime_r(&local, asciiTime);
  snprintf(stamp, sizeof stamp, "%s", asciiTime);
  if (char* newline = strchr(stamp, '\n')) *newline = '\0';
  // With an empty format only the time is written; strncat is bounded by the room left in stamp.
  if (format[0] != '\0') strncat(stamp, " : ", sizeof stamp - strlen(stamp) - 1);

  if (file) {
    fputs(stamp, file);
    va_list args;
    va_start(args, format);
    vfprintf(file, format, args);
    va_end(args);
    fputs("\n", file);
    fflush(file);
  }

  wxWindow* top = app ? app->GetTopWindow() : nullptr;
  // The dialog copy is skipped while the top window is being deleted, or when it is not a MyFrame
  // with a log dialog; the file still received the line.
  if (!top || top->IsBeingDeleted()) return;
  MyFrame* frame = dynamic_cast<MyFrame*>(top);
  if (!frame || !frame->GetLogDialog()) return;

  // The window copy is cut to its buffer; the file copy above has no limit.
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  frame->GetLogDialog()->AppendLine(text);
}

int GetDebugLogLevel() {
  MyFrame* frame = GetMainWindow();
  return frame ? frame->GetPreferences().DebugLogLevel : 0;
}

Reporter MakeLogReporter() {
  Reporter reporter;
  reporter.debugLevel = GetDebugLogLevel();
  // The line is passed as a "%s" argument, so any % it contains is printed as it is.
  reporter.log = [](const std::string& line) { LogMessage(wxTheApp, "%s", line.c_str()); };
  return reporter;
}
