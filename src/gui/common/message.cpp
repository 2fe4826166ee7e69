/*
 * Shows the program's message boxes as its own modal dialogs. When a test has installed a sink
 * through SetMessageSink, the sink gets the text and style instead, and what it returns is the
 * answer. The dialog picks its icon and buttons from the style bits and ends its modal loop with
 * the pressed button's id. Answer then maps that id to wxYES, wxNO, wxOK or wxCANCEL.
 */
#include "gui/common/message.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include <cstdio>
#include <cstdlib>

#include "core/common/version.h"

namespace {

// A function-local static, built on first use, so it exists before any test calls SetMessageSink.
MessageSink& Sink() {
  static MessageSink sink;
  return sink;
}

// Error wins over information, and information over question; with no icon bit the warning icon is
// used.
wxArtID IconOf(long style) {
  if (style & wxICON_ERROR) return wxART_ERROR;
  if (style & wxICON_INFORMATION) return wxART_INFORMATION;
  if (style & wxICON_QUESTION) return wxART_QUESTION;
  return wxART_WARNING;
}

class MessageDialog : public wxDialog {
 public:
  MessageDialog(wxWindow* parent, const wxString& text, long style)
      : wxDialog(parent, wxID_ANY, kProductName, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE) {
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(IconOf(style), wxART_MESSAGE_BOX)), 0,
             wxALL, 10);
    wxStaticText* label = new wxStaticText(this, wxID_ANY, text);
    label->Wrap(FromDIP(480));
    row->Add(label, 1, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
    column->Add(row, 1, wxEXPAND);
    // wxYES_NO gives Yes and No buttons; any other style gets only OK.
    const long buttons = (style & wxYES_NO) ? (wxYES | wxNO) : wxOK;
    if (wxSizer* bar = CreateSeparatedButtonSizer(buttons)) column->Add(bar, 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(column);
    // With Yes and No buttons, Escape answers No.
    if (style & wxYES_NO) SetEscapeId(wxID_NO);
    Bind(wxEVT_BUTTON, &MessageDialog::OnButton, this);
    CentreOnParent();
  }

 private:
  void OnButton(wxCommandEvent& event) {
    if (IsModal()) {
      EndModal(event.GetId());
    } else {
      Destroy();
    }
  }
};

// What a box's answer reads as for the caller.
int Answer(int id) {
  switch (id) {
    case wxID_YES: return wxYES;
    case wxID_NO: return wxNO;
    case wxID_OK: return wxOK;
    // Any other id reads as wxCANCEL.
    default: return wxCANCEL;
  }
}

bool Recorded(const wxString& text, long style, int* answer) {
  if (Sink()) {
    *answer = Sink()(text, style);
    return true;
  }
  // Under test the text is also written to stderr, where a script can find it.
  if (getenv("QUORVANE_TESTING")) fprintf(stderr, "Message box: %s\n", text.utf8_str().data());
  return false;
}

}  // namespace

// An empty function makes Sink() test false again, so the real boxes come back.
void SetMessageSink(MessageSink sink) { Sink() = std::move(sink); }

int ShowMessage(const wxString& text, long style, wxWindow* parent) {
  int answer = 0;
  if (Recorded(text, style, &answer)) return answer;
  MessageDialog box(parent, text, style);
  return Answer(box.ShowModal());
}

bool EndModalDialogs() {
  bool ended = false;
  for (wxWindow* window : wxTopLevelWindows) {
    wxDialog* dialog = dynamic_cast<wxDialog*>(window);
    if (dialog && dialog->IsModal()) {
      dialog->EndModal(wxID_CANCEL);
      ended = true;
    }
  }
  return ended;
}

wxString FromText(const char* text) {
  if (!text || !*text) return wxString();
  wxString converted = wxString::FromUTF8(text);
  // FromUTF8 gives an empty string for invalid UTF-8; the bytes are then taken one per character.
  if (converted.empty()) converted = wxString::From8BitData(text);
  return converted;
}
