// The main window's commands: the buttons and links that do more than set
// a layer parameter.
#include <wx/app.h>
#include <wx/hyperlink.h>

#include "core/common/log_file.h"
#include "gui/app/log_dialog.h"
#include "gui/app/my_frame.h"
#include "gui/common/log.h"

void MyFrame::ShowLog() {
  if (logDialog_) {
    logDialog_->Raise();
    return;
  }
  logDialog_ = new LogDialog(this, [this] { OnLogDialogClosed(); });
  // From now on every logged line is mirrored into the window.
  if (auto* owner = dynamic_cast<LogOwner*>(wxTheApp)) {
    LogDialog* dialog = logDialog_;
    owner->GetLog().SetMirror([dialog](const char* text) { dialog->AppendLine(text); });
  }
  logDialog_->Show();
}

void MyFrame::OnLogDialogClosed() {
  if (auto* owner = dynamic_cast<LogOwner*>(wxTheApp)) owner->GetLog().SetMirror(nullptr);
  logDialog_ = nullptr;
}

void MyFrame::OnShowLog(wxHyperlinkEvent&) { ShowLog(); }

// Commands that arrive with later work; handled here so that a click never
// opens the link's (empty) address.
void MyFrame::OnLinkNotYetAvailable(wxHyperlinkEvent&) {}

void MyFrame::OnButtonNotYetAvailable(wxCommandEvent&) {}
