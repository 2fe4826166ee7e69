#include "gui/app/my_app.h"

#include <wx/cmdline.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/stdpaths.h>

#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include "core/common/paths.h"
#include "gui/app/log.h"
#include "gui/app/message.h"
#include "gui/app/my_frame.h"
#include "gui/app/version.h"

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

}  // namespace

MyApp::MyApp() : signalTimer_(this) {
  Bind(wxEVT_TIMER, &MyApp::OnSignalTimer, this, signalTimer_.GetId());
}

MyApp::~MyApp() {
  if (logFile_) fclose(logFile_);
}

void MyApp::OnInitCmdLine(wxCmdLineParser& parser) {
  wxApp::OnInitCmdLine(parser);
  parser.AddOption("", "watch", "folder to watch for new captures", wxCMD_LINE_VAL_STRING);
  parser.AddSwitch("", "run", "start processing at once, as if \"Run\" had been pressed");
}

bool MyApp::OnCmdLineParsed(wxCmdLineParser& parser) {
  if (!wxApp::OnCmdLineParsed(parser)) return false;
  parser.Found("watch", &watchFolder_);
  runAtStart_ = parser.Found("run");
  return true;
}

// "--help" is an answer, not a failed start.
bool MyApp::OnCmdLineHelp(wxCmdLineParser& parser) {
  parser.Usage();
  exit(0);
}

bool MyApp::OnInit() {
  ConfigureForTesting();
  if (!wxApp::OnInit()) return false;

  wxInitAllImageHandlers();

  if (!OpenLogFile()) {
    ShowMessage("Unable to open log file!");
    return false;
  }
  LogMessage(this, "%s version %s starting...", kProductName, kVersion);

  DeriveApplicationDirectory();

  MyFrame* frame = new MyFrame();
  frame->Show(true);
  if (!watchFolder_.empty()) frame->SetWatchFolder(watchFolder_);
  if (runAtStart_) frame->ToggleRunning();
  InstallSignalHandlers();
  return true;
}

bool MyApp::OpenLogFile() {
  logFile_ = fopen("Quorvane.log", "a+");
  return logFile_ != nullptr;
}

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

void MyApp::OnSignalTimer(wxTimerEvent&) {
  if (signalsReceived == 0) return;
  signalTimer_.Stop();
  if (wxWindow* top = GetTopWindow()) {
    top->Close();
  } else {
    ExitMainLoop();
  }
}
