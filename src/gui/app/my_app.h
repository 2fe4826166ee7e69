#pragma once

#include <wx/app.h>
#include <wx/timer.h>

#include "core/common/log_file.h"
#include "gui/app/program_options.h"
#include "gui/common/log.h"

// The application object: opens the log, writes the start banner, finds the
// application directory and creates the main window. It owns the log file
// that every part of the window writes through (LogMessage).
class MyApp : public wxApp, public LogOwner {
 public:
  explicit MyApp(const ProgramOptions& options = ProgramOptions());
  ~MyApp() override;

  // The toolkit's own start: when it cannot open the display, says so on
  // standard error instead of in a message box that would need the display.
  bool Initialize(int& argc, wxChar** argv) override;
  bool OnInit() override;

  LogFile& GetLog() override { return log_; }
  const char* GetApplicationDirectory() const { return applicationDirectory_; }

 protected:
  // Opens "Quorvane.log" for appending in the working directory; false when it cannot.
  bool OpenLogFile();
  void DeriveApplicationDirectory();
  // With QUORVANE_TESTING set, the library's log goes to stderr and a failed
  // assertion ends the program, so that no modal box can block a test run.
  void ConfigureForTesting();
  void InstallSignalHandlers();

 private:
  void OnSignalTimer(wxTimerEvent& event);

  ProgramOptions options_;
  LogFile log_;
  char applicationDirectory_[256] = {};
  wxTimer signalTimer_;
};
