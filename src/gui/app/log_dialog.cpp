/*
 * Shows log text in a modeless, resizable dialog that holds one read-only, multi-line text field.
 * AppendLine adds one line, AppendEarlierLines adds a block of text read earlier, and GetText
 * returns everything shown. Closing runs the owner's callback and then destroys the window.
 */
#include "gui/app/log_dialog.h"

#include <wx/app.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "gui/common/message.h"
#include "gui/common/style.h"

wxBEGIN_EVENT_TABLE(LogDialog, wxDialog)
  EVT_CLOSE(LogDialog::OnClose)
wxEND_EVENT_TABLE()

LogDialog::LogDialog(wxWindow* parent, std::function<void()> closed)
    : wxDialog(parent, wxID_ANY, "Log window", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxCLOSE_BOX | wxRESIZE_BORDER),
      closed_(std::move(closed)) {
  SetBackgroundColour(kPanelBackground);
  text_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(600, 350),
                         wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL | wxVSCROLL);
  text_->SetFont(CourierNew(12));
  wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(text_, 1, wxEXPAND);
  SetSizerAndFit(sizer);
  Centre();
}

void LogDialog::AppendLine(const char* text) {
  text_->AppendText(FromText(text));
  text_->AppendText("\n");
}

void LogDialog::AppendEarlierLines(const std::string& lines) {
  if (lines.empty()) return;
  text_->AppendText(FromText(lines.c_str()));
  // A block read from the file may end without a newline; one is added so that the next AppendLine
  // starts on a line of its own.
  if (lines.back() != '\n') text_->AppendText("\n");
}

wxString LogDialog::GetText() const { return text_->GetValue(); }

void LogDialog::OnClose(wxCloseEvent& event) {
  // The callback runs before Destroy, so the owner can forget the window before it goes.
  if (closed_) closed_();
  Destroy();
  event.Skip();
}
