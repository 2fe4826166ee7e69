#pragma once

#include <wx/dialog.h>

#include <functional>
#include <string>

class wxTextCtrl;

// A modeless window that shows the log lines written while it is open.
// closed is called when the user closes it, just before it goes.
class LogDialog : public wxDialog {
 public:
  LogDialog(wxWindow* parent, std::function<void()> closed);

  void AppendLine(const char* text);
  // The lines the run wrote before the window opened, as the file has them.
  void AppendEarlierLines(const std::string& lines);
  wxString GetText() const;

 private:
  void OnClose(wxCloseEvent& event);

  wxTextCtrl* text_;
  std::function<void()> closed_;

  wxDECLARE_EVENT_TABLE();
};
