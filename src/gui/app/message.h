#pragma once
// Every message box of the program: caption "Quorvane", OK and the
// exclamation icon unless the caller asks otherwise.

#include <wx/defs.h>
#include <wx/string.h>

#include <functional>

class wxWindow;

int ShowMessage(const wxString& text, long style = wxOK | wxICON_EXCLAMATION,
                wxWindow* parent = nullptr);

// Tests replace the modal box with a function that records the message and
// returns the button it presses; an empty function restores the box.
using MessageSink = std::function<int(const wxString& text, long style)>;
void SetMessageSink(MessageSink sink);

// Text for the GUI from the program's 8-bit strings (UTF-8, or Latin-1 when not valid UTF-8).
wxString FromText(const char* text);
