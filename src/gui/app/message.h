#pragma once
// Every message box of the program: caption "Quorvane", OK and the
// exclamation icon unless the caller asks otherwise.

#include <wx/defs.h>
#include <wx/string.h>

class wxWindow;

int ShowMessage(const wxString& text, long style = wxOK | wxICON_EXCLAMATION,
                wxWindow* parent = nullptr);

// Text for the GUI from the program's 8-bit strings (UTF-8, or Latin-1 when not valid UTF-8).
wxString FromText(const char* text);
