#include "gui/app/message.h"

#include <wx/msgdlg.h>

#include <cstdio>
#include <cstdlib>

#include "gui/app/version.h"

namespace {
MessageSink& Sink() {
  static MessageSink sink;
  return sink;
}
}  // namespace

void SetMessageSink(MessageSink sink) { Sink() = std::move(sink); }

int ShowMessage(const wxString& text, long style, wxWindow* parent) {
  if (Sink()) return Sink()(text, style);
  // Under test the text is also written to stderr, where a script can find it.
  if (getenv("QUORVANE_TESTING")) fprintf(stderr, "Message box: %s\n", text.utf8_str().data());
  return wxMessageBox(text, kProductName, style, parent);
}

wxString FromText(const char* text) {
  if (!text || !*text) return wxString();
  wxString converted = wxString::FromUTF8(text);
  if (converted.empty()) converted = wxString::From8BitData(text);
  return converted;
}
