// The folder watcher: at every tick the first new file of the watched folder
// goes to the current layer, or, while processing is suspended, straight to
// the backup; and what becomes of each capture once it has been used.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <chrono>
#include <climits>

#include "core/canvas/backup_copier.h"
#include "core/common/paths.h"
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
    LogMessage(wxTheApp, "SleepInterval %d is too large: the folder is watched every %d seconds", seconds,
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
      LogMessage(wxTheApp, "%s", text);
      noExtensionTold_ = true;
    }
    return;
  }
  noExtensionTold_ = false;
  if (cleanedFolders_.insert(folder).second) {
    // Partial copies an interrupted run left behind in this folder's backup.
    if (int removed = RemoveStalePartialBackups(folder))
      LogMessage(wxTheApp, "Removed %d unfinished backup copies from an earlier run", removed);
  }
  Reporter reporter = MakeLogReporter(preferences_.DebugLogLevel);
  const time_t reference = time_t((referenceTime_.GetValue() / 1000).GetValue());
  WatchChoice choice =
      watcher_.ChooseFile(folder, preferences_.FileExtension, reference, running_, SteadySeconds(), reporter);
  if (choice.action == WatchAction::None) return;

  ImageViewer* viewer = GetCurrentViewer();
  if (!viewer) return;
  if (choice.action == WatchAction::Load) {
    SetStatus(wxString::Format("Loading: %s", FromText(choice.file.path.c_str())));
    viewer->LoadFile(choice.file);
  } else {
    reporter.Log(2, "Paused so remove file '%s'", choice.file.path.c_str());
    DeleteImage(choice.file);
  }
}

void MyFrame::DeleteImage(const InputFile& file) {
  Reporter reporter = MakeLogReporter(preferences_.DebugLogLevel);
  BackupCopy copy;
  switch (DisposeOfInputFile(file, preferences_.DeleteFilesAfterProcessing, running_, preferences_.Program,
                             reporter, &copy)) {
    case Disposal::Done:
      // A file kept in place must not be taken again.
      if (file.keepOriginal) watcher_.Skip(file.path, file.identity);
      break;
    case Disposal::Changed:
      break;  // a new file under that name: the next tick sees it
    case Disposal::Kept:
      KeepFile(file);  // never delete a capture that has no backup
      break;
    case Disposal::NeedsCopy:
      // The backup folder is on another file system: the copy runs off this
      // thread, and the watcher leaves the file alone meanwhile.
      watcher_.MarkBusy(file.path);
      backupCopier_->Start(copy);
      break;
  }
}

void MyFrame::OnBackupCopied(const BackupCopy& copy, bool ok) {
  watcher_.Release(copy.file.path);
  if (!ok) {
    KeepFile(copy.file);
    return;
  }
  FinishBackup(copy, preferences_.Program, MakeLogReporter(preferences_.DebugLogLevel));
  if (!copy.removeOriginal) watcher_.Skip(copy.file.path, copy.file.identity);
}

void MyFrame::KeepFile(const InputFile& file) {
  if (watcher_.IsSkipped(file.path, file.identity)) return;
  watcher_.Skip(file.path, file.identity);
  LogMessage(wxTheApp, "'%s' stays in the folder and is not processed again until it changes", file.path.c_str());
}

void MyFrame::SetRunning(bool run) {
  running_ = run;
  runButton_->SetLabel(run ? "Pause" : "Run");
  SetStatus(run ? "Running..." : "Paused");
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

void MyFrame::SetWatchFolder(const wxString& folder) { folderField_->ChangeValue(folder); }

void MyFrame::OnChooseFolder(wxCommandEvent&) {
  // It opens in the folder of the field (or the nearest one that exists).
  const wxString start = wxString::FromUTF8(
      ChooserStartFolder(folderField_->GetValue().utf8_str().data(), wxGetHomeDir().utf8_str().data()));
  wxDirDialog dialog(this, "Choose a folder in which to look for your captured data.", start,
                     wxCAPTION | wxSYSTEM_MENU | wxRESIZE_BORDER, wxDefaultPosition, wxDefaultSize,
                     "wxDirCtrl");
  if (dialog.ShowModal() == wxID_OK) folderField_->ChangeValue(dialog.GetPath());
}
