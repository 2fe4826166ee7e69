#pragma once
// Every message box of the program: caption "Quorvane", an OK button and
// the exclamation icon unless the caller asks otherwise (wxYES_NO for a
// question; wxICON_INFORMATION, wxICON_ERROR or wxICON_QUESTION for the
// icon).
//
// ShowMessage waits for the answer in a modal loop (the toolkit keeps
// dispatching timer events meanwhile, so the folder watcher goes on). What
// goes wrong with one capture is never a box: the main window says it as a
// notice. The boxes are the program's own dialogs, so that a closing signal
// can end any of them (EndModalDialogs).

#include <wx/defs.h>
#include <wx/string.h>

#include <functional>

class wxWindow;

int ShowMessage(const wxString& text, long style = wxOK | wxICON_EXCLAMATION, wxWindow* parent = nullptr);

// Ends every modal dialog of the program that is open (as if cancelled);
// true when there was one. Used when the program is asked to close.
bool EndModalDialogs();

// Tests replace the boxes with a function that records the message and
// returns the button it presses; an empty function restores the boxes.
using MessageSink = std::function<int(const wxString& text, long style)>;
void SetMessageSink(MessageSink sink);

// Text for the GUI from the program's 8-bit strings (UTF-8, or Latin-1 when not valid UTF-8).
wxString FromText(const char* text);
