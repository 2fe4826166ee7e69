// The folder watcher: at every tick the first new file of the watched folder
// goes to the current layer, or, while paused, straight to the backup.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/textctrl.h>

#include "core/common/report.h"
#include "gui/app/log.h"
#include "gui/app/message.h"
#include "gui/app/my_frame.h"
#include "gui/canvas/canvas.h"

void MyFrame::OnTimer(wxTimerEvent&) { ChooseFileToProcess(); }

void MyFrame::ChooseFileToProcess() {
  std::string folder = folderField_->GetValue().utf8_str().data();
  // An empty field means no folder has been chosen yet.
  if (folder.empty()) return;
  Reporter reporter = MakeLogReporter();
  time_t reference = time_t((referenceTime_.GetValue() / 1000).GetValue());
  std::string path = watcher_.ChooseFile(folder, preferences_.FileExtension, reference, reporter);
  if (path.empty()) return;

  ImageViewer* viewer = GetCurrentViewer();
  if (!viewer) return;
  if (running_) {
    SetStatus(wxString::Format("Loading: %s", FromText(path.c_str())));
    viewer->LoadFile(path.c_str(), true);
  } else {
    if (preferences_.DebugLogLevel >= 2) LogMessage(wxTheApp, "Paused so remove file '%s'", path.c_str());
    DeleteImage(path.c_str());
  }
}

void MyFrame::SetRunning(bool run) {
  running_ = run;
  runButton_->SetLabel(run ? "Pause" : "Run");
  SetStatus(run ? "Running..." : "Paused");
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

void MyFrame::SetWatchFolder(const wxString& folder) { folderField_->ChangeValue(folder); }

void MyFrame::KeepFile(const char* path) {
  if (watcher_.IsSkipped(path)) return;
  watcher_.Skip(path);
  LogMessage(wxTheApp, "'%s' stays in the folder and is not processed again until the program restarts",
             path);
}

void MyFrame::OnChooseFolder(wxCommandEvent&) {
  wxDirDialog dialog(this, "Choose a folder in which to look for your captured data.", wxEmptyString,
                     wxCAPTION | wxSYSTEM_MENU | wxRESIZE_BORDER, wxDefaultPosition, wxDefaultSize,
                     "wxDirCtrl");
  if (dialog.ShowModal() == wxID_OK) folderField_->ChangeValue(dialog.GetPath());
}
