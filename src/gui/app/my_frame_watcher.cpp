// The folder watcher: at every tick the first new file of the watched folder
// goes to the current layer, or, while processing is suspended, straight to
// the backup; each capture's result goes to the capture lifecycle, which
// decides its fate; what was not shown is said as a notice.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <chrono>
#include <climits>

#include "core/common/paths.h"
#include "core/common/text.h"
#include "core/common/report.h"
#include "gui/app/my_frame.h"
#include "gui/canvas/canvas.h"
#include "gui/common/log.h"
#include "gui/common/message.h"

namespace {

constexpr int kLongestWatchPeriod = INT_MAX / 1000;  // seconds that still fit the timer's milliseconds

double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// The timer's period: "SleepInterval" seconds, at least one, and no more
// than the timer can hold.
int MyFrame::WatchPeriodMs() {
  int seconds = preferences_.SleepInterval;
  if (seconds <= 0) return 1000;
  if (seconds > kLongestWatchPeriod) {
    Log().Log(0, "SleepInterval %d is too large: the folder is watched every %d seconds", seconds,
              kLongestWatchPeriod);
    seconds = kLongestWatchPeriod;
  }
  return seconds * 1000;
}

void MyFrame::StartWatchTimer() {
  timer_.SetOwner(this);
  timer_.Start(WatchPeriodMs());
}

void MyFrame::OnTimer(wxTimerEvent&) { ChooseFileToProcess(); }

void MyFrame::ChooseFileToProcess() {
  const std::string folder = folderField_->GetValue().utf8_str().data();
  // An empty field means no folder has been chosen yet.
  if (folder.empty()) return;
  if (preferences_.FileExtension[0] == '\0') {
    // Nothing can qualify; say why once, not at every tick.
    if (running_ && !noExtensionTold_) {
      const char* text =
          "No file type is chosen, so no capture is taken: choose \"File format for input files\" under "
          "Preferences, Capture (FileExtension in the [CAPTURE] section of Quorvane.ini)";
      SetStatus(text);
      Log().Log(0, "%s", text);
      noExtensionTold_ = true;
    }
    return;
  }
  noExtensionTold_ = false;
  Reporter reporter = Log();
  const time_t reference = time_t((referenceTime_.GetValue() / 1000).GetValue());
  WatchChoice choice =
      lifecycle_->Tick(folder, preferences_.FileExtension, reference, running_, SteadySeconds(), reporter);
  if (choice.action == WatchAction::None) return;

  ImageViewer* viewer = GetCurrentViewer();
  if (!viewer) return;
  if (choice.action == WatchAction::Load) {
    SetStatus(wxString::Format("Loading: %s", FromText(choice.file.path.c_str())));
    viewer->LoadFile(choice.file);  // its result comes back through CaptureSettled
  } else {
    CaptureSettled(choice.file, CaptureResult::Of(CaptureOutcome::Paused));
  }
}

void MyFrame::CaptureSettled(const InputFile& file, const CaptureResult& result) {
  const Reporter reporter = Log();
  if (!file.watched) {
    // A dropped file stays the user's: only what went wrong is said.
    if (!result.reason.empty()) {
      const std::string text = Format("Not shown: %s", result.reason.c_str());
      reporter.Log(0, "%s", text.c_str());
      Notify(FromText(text.c_str()));
    }
    return;
  }
  const DisposalSettings settings{preferences_.DeleteFilesAfterProcessing, running_, preferences_.Program};
  const Settlement settlement = lifecycle_->Settle(file, result, settings, reporter);
  if (!settlement.notice.empty()) Notify(FromText(settlement.notice.c_str()));
}

void MyFrame::Notify(const wxString& text) {
  SetStatus(text);
  ++notices_;
  SetStatusText(wxString::Format(notices_ == 1 ? "%d notice" : "%d notices", notices_), 1);
}

// A click on the notice count opens the log.
void MyFrame::OnStatusBarClick(wxMouseEvent& event) {
  event.Skip();
  wxStatusBar* bar = GetStatusBar();
  wxRect field;
  if (notices_ > 0 && bar && bar->GetFieldRect(1, field) && field.Contains(event.GetPosition())) ShowLog();
}

void MyFrame::SetRunning(bool run) {
  running_ = run;
  runButton_->SetLabel(run ? "Pause" : "Run");
  if (run && folderField_->GetValue().empty()) {
    SetStatus("Running, but no folder is watched: choose \"Folder to watch\" (^)");
  } else {
    SetStatus(run ? "Running..." : "Paused");
  }
  noExtensionTold_ = false;
}

void MyFrame::ToggleRunning() {
  if (running_) {
    SetRunning(false);
    referenceTime_ = wxDateTime(1, wxDateTime::Jan, 2100, 0, 0, 0);
  } else {
    SetRunning(true);
    referenceTime_ = wxDateTime::Now();
  }
}

void MyFrame::OnRun(wxCommandEvent&) { ToggleRunning(); }

void MyFrame::SetWatchFolder(const wxString& folder) {
  folderField_->ChangeValue(folder);
  lifecycle_->Listen(folder.utf8_str().data());
}

void MyFrame::OnChooseFolder(wxCommandEvent&) {
  // It opens in the folder of the field (or the nearest one that exists).
  const wxString start = wxString::FromUTF8(
      ChooserStartFolder(folderField_->GetValue().utf8_str().data(), wxGetHomeDir().utf8_str().data()));
  wxDirDialog dialog(this, "Choose a folder in which to look for your captured data.", start,
                     wxCAPTION | wxSYSTEM_MENU | wxRESIZE_BORDER, wxDefaultPosition, wxDefaultSize,
                     "wxDirCtrl");
  if (dialog.ShowModal() == wxID_OK) SetWatchFolder(dialog.GetPath());
}
