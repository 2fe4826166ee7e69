#pragma once
// The equipment list: up to five telescope and camera combinations in the
// Preferences record, edited on the preferences dialog's Equipment tab and
// in the small EquipmentDialog. Changes reach Preferences at once.

#include <wx/dialog.h>
#include <wx/panel.h>

struct EquipmentEntry;
struct Preferences;
class wxListCtrl;
class wxListEvent;
class wxTextCtrl;

enum EquipmentId {
  ID_EQUIPMENT_DELETE = 134,
  ID_EQUIPMENT_ADD = 135,
  ID_EQUIPMENT_LIST = 138,
};

// Edits one entry; ShowModal gives wxID_OK when the entry was written.
class EquipmentDialog : public wxDialog {
 public:
  EquipmentDialog(wxWindow* parent, EquipmentEntry& entry, int charWidth);

  // For tests: the fields.
  wxTextCtrl* GetField(int row) const { return fields_[row]; }
  // What "Ok" does: true when the entry was written (the dialog then closes).
  bool Confirm();

 private:
  void OnOk(wxCommandEvent&) { Confirm(); }

  EquipmentEntry& entry_;
  wxTextCtrl* fields_[4] = {};
};

class EquipmentPreferencesTab : public wxPanel {
 public:
  EquipmentPreferencesTab(wxWindow* parent, Preferences& preferences, int charWidth);

  void FillList();
  void Add();
  void Delete();
  void Edit();
  wxListCtrl* GetList() const { return list_; }

  // Tests run the dialog's "Ok" in place of a user: given the dialog, it
  // returns the dialog's result.
  using DialogRunner = int (*)(EquipmentDialog& dialog);
  static void SetDialogRunner(DialogRunner runner);

 private:
  int RunDialog(EquipmentEntry& entry);

  Preferences& preferences_;
  int charWidth_;
  wxListCtrl* list_ = nullptr;
};
