#include "gui/app/my_app.h"

#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/stdpaths.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/common/paths.h"
#include "core/common/version.h"
#include "gui/app/my_frame.h"
#include "gui/common/log.h"
#include "gui/common/message.h"

namespace {

// Ctrl+C in a terminal or a system shutdown: the first signal asks the main
// window to close as its close box does (so the settings are written), the
// second ends the program at once.
volatile sig_atomic_t signalsReceived = 0;

void OnTerminationSignal(int signalNumber) {
  signalsReceived = signalsReceived + 1;
  if (signalsReceived > 1) _exit(128 + signalNumber);
}

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
  fprintf(stderr, "wxWidgets assertion failed: %s:%d %s: %s %s\n", file.utf8_str().data(), line,
          func.utf8_str().data(), cond.utf8_str().data(), msg.utf8_str().data());
  abort();
}

// Where a failed toolkit assertion is written in normal use: the program's
// log, never a dialog (a dialog would stop the watcher, and its "Stop" ends
// the program).
LogFile* assertionLog = nullptr;

void LogAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  if (!assertionLog) return;
  assertionLog->Write("Toolkit assertion failed: %s:%d %s: %s %s", file.utf8_str().data(), line,
                      func.utf8_str().data(), cond.utf8_str().data(), msg.utf8_str().data());
}

}  // namespace

MyApp::MyApp(const ProgramOptions& options) : options_(options), signalTimer_(this) {
  Bind(wxEVT_TIMER, &MyApp::OnSignalTimer, this, signalTimer_.GetId());
}

MyApp::~MyApp() {
  assertionLog = nullptr;
  log_.Close();
}

bool MyApp::Initialize(int& argc, wxChar** argv) {
  bool started;
  {
    wxLogNull quiet;  // its complaint would go to a message box
    started = wxApp::Initialize(argc, argv);
  }
  if (!started) {
    const std::string& name = options_.display.empty() ? std::string(getenv("DISPLAY") ? getenv("DISPLAY") : "")
                                                       : options_.display;
    if (name.empty()) {
      fprintf(stderr, "quorvane: cannot open the display (DISPLAY is not set); is DISPLAY set?\n");
    } else {
      fprintf(stderr, "quorvane: cannot open the display '%s'; is DISPLAY set?\n", name.c_str());
    }
  }
  return started;
}

// The options were read before the toolkit started (main.cpp), so the
// toolkit's own command-line parsing is not run again here.
bool MyApp::OnInit() {
  assertionLog = &log_;
  wxSetAssertHandler(LogAssert);
  ConfigureForTesting();

  wxInitAllImageHandlers();

  if (!OpenLogFile()) {
    ShowMessage("Unable to open log file!");
    return false;
  }
  log_.Write("%s version %s starting...", kProductName, kVersion);

  DeriveApplicationDirectory();

  MyFrame* frame = new MyFrame();
  frame->Show(true);
  if (!options_.watchFolder.empty()) frame->SetWatchFolder(wxString::FromUTF8(options_.watchFolder.c_str()));
  if (options_.run) frame->ToggleRunning();
  InstallSignalHandlers();
  return true;
}

bool MyApp::OpenLogFile() { return log_.Open("Quorvane.log"); }

void MyApp::DeriveApplicationDirectory() {
  wxString exe = wxStandardPaths::Get().GetExecutablePath();
  ::DeriveApplicationDirectory(exe.utf8_str().data(), '/', applicationDirectory_,
                               sizeof applicationDirectory_);
}

void MyApp::ConfigureForTesting() {
  if (!getenv("QUORVANE_TESTING")) return;
  delete wxLog::SetActiveTarget(new wxLogStderr());
  wxSetAssertHandler(FailOnAssert);
}

void MyApp::InstallSignalHandlers() {
  struct sigaction action = {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signalTimer_.Start(200);
}

// A closing signal ends the program as the close box does, whatever dialog
// is open: a modal dialog is ended first (its loop must unwind before the
// window may go), and the window is closed from the main loop.
void MyApp::OnSignalTimer(wxTimerEvent&) {
  if (signalsReceived == 0) return;
  if (EndModalDialogs()) return;  // again at the next tick, once the dialog's loop has ended
  if (wxEventLoopBase* loop = wxEventLoopBase::GetActive(); loop && loop != GetMainLoop()) {
    // A modal loop of a dialog that is not one of the program's windows
    // (the toolkit's folder chooser): ended as if cancelled.
    loop->Exit(wxID_CANCEL);
    return;
  }
  signalTimer_.Stop();
  if (wxWindow* top = GetTopWindow()) {
    top->Close(true);
  } else {
    ExitMainLoop();
  }
}
