#pragma once

#include <wx/dialog.h>

class wxTextCtrl;

// A modeless window that shows the log lines written while it is open.
class LogDialog : public wxDialog {
 public:
  explicit LogDialog(wxWindow* parent);

  void AppendLine(const char* text);
  wxString GetText() const;

 private:
  void OnClose(wxCloseEvent& event);

  wxTextCtrl* text_;

  wxDECLARE_EVENT_TABLE();
};
