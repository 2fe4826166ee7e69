#pragma once
// The preferences dialog: the settings without a control on the main
// window, in six tabs. It edits the main window's Preferences in memory;
// "Apply" writes the tabs' fields in order and stops at the first refusal
// (a message says why; what was applied before stays applied). The
// Equipment tab changes Preferences at once. The INI file is written when
// the main window closes.

#include <wx/dialog.h>
#include <wx/panel.h>

#include <functional>

struct Preferences;
class DropDownList;
class EquipmentPreferencesTab;
class wxCheckBox;
class wxNotebook;
class wxTextCtrl;

enum PreferencesId {
  ID_PREFERENCES_FOLDER = 101,
  ID_PREFERENCES_APPLY = 137,
};

// One tab: its fields are filled from Preferences when made, and written by Apply.
class PreferencesTab : public wxPanel {
 public:
  PreferencesTab(wxWindow* parent, Preferences& preferences, int charWidth);
  // Writes the tab's fields in order; false at the first refusal (its message shown).
  virtual bool Apply() { return true; }

 protected:
  wxWindow* AddRow(const wxString& label, wxWindow* control);
  DropDownList* DropDown(std::initializer_list<const char*> items, const char* current);
  wxTextCtrl* Field(const wxString& text, int widthChars);
  // Shows this tab with field focused (its text selected) and the message;
  // returns false.
  bool Refuse(const wxString& message, wxWindow* field);

  Preferences& preferences_;
  int charWidth_;
  class wxGridBagSizer* grid_;
  int rows_ = 0;
};

class PreferencesTabbedDialog : public wxDialog {
 public:
  // closed is called when the dialog closes, just before it goes.
  PreferencesTabbedDialog(wxWindow* parent, Preferences& preferences, int charWidth, std::function<void()> closed);

  // Applies the tabs in order; false when one refused. When all were
  // applied, applied (when set) is called.
  bool Apply();
  void SetApplied(std::function<void()> applied) { applied_ = std::move(applied); }
  wxNotebook* GetNotebook() const { return notebook_; }

 private:
  void OnApply(wxCommandEvent&) { Apply(); }
  void OnClose(wxCloseEvent& event);

  wxNotebook* notebook_ = nullptr;
  std::function<void()> closed_;
  std::function<void()> applied_;
};
