#pragma once

#include <wx/app.h>
#include <wx/timer.h>

#include <cstdio>

class wxCmdLineParser;

// The application object: opens the log, writes the start banner, finds the
// application directory and creates the main window.
class MyApp : public wxApp {
 public:
  MyApp();
  ~MyApp() override;

  bool OnInit() override;
  void OnInitCmdLine(wxCmdLineParser& parser) override;
  bool OnCmdLineParsed(wxCmdLineParser& parser) override;
  bool OnCmdLineHelp(wxCmdLineParser& parser) override;

  FILE* GetLogFile() const { return logFile_; }
  const char* GetApplicationDirectory() const { return applicationDirectory_; }

  // Options given on the command line.
  const wxString& GetWatchFolder() const { return watchFolder_; }
  bool GetRunAtStart() const { return runAtStart_; }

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

  FILE* logFile_ = nullptr;
  char applicationDirectory_[256] = {};
  wxString watchFolder_;
  bool runAtStart_ = false;
  wxTimer signalTimer_;
};

