/*
 * Edits the five equipment slots in preferences_.Equipment. A slot with an empty description
 * counts as free. The list shows only used slots and keeps each row's slot number in a zero-width
 * fifth column; Delete and Edit read that column to write back to the right slot. Add and Edit
 * open EquipmentDialog through RunDialog, which hands the dialog to a static test runner when one
 * is set instead of showing it. The dialog writes its entry only when Confirm accepts every field.
 */
#include "gui/settings/equipment_tab.h"

#include <wx/button.h>
#include <wx/gbsizer.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "core/common/text.h"
#include "core/settings/number_text.h"
#include "core/settings/preferences.h"
#include "gui/common/message.h"
#include "gui/common/style.h"

namespace {

constexpr int kSlots = 5;
// The array size minus one leaves room for the terminating null.
constexpr size_t kLongestDescription = sizeof(EquipmentEntry::description) - 1;  // 63

// A function-local static holds one runner shared by every tab; null means the dialog is shown
// with ShowModal.
EquipmentPreferencesTab::DialogRunner& Runner() {
  static EquipmentPreferencesTab::DialogRunner runner = nullptr;
  return runner;
}

// Only the leading number of the text, as UTF-8, becomes the value.
float Number(const wxString& text) { return float(LeadingNumber(text.utf8_str().data())); }

}  // namespace

// ---- the dialog ----

EquipmentDialog::EquipmentDialog(wxWindow* parent, EquipmentEntry& entry, int charWidth)
    : wxDialog(parent, wxID_ANY, "Equipment"), entry_(entry) {
  wxGridBagSizer* grid = new wxGridBagSizer(0, 0);
  // Values of zero or less show as empty fields, so a new entry opens blank.
  const struct {
    const char* label;
    int width;
    wxString text;
  } rows[4] = {
      {"Description", 25, FromText(entry.description)},
      {"Focal length (mm)", 5, entry.focalLength > 0 ? wxString::Format("%.0f", entry.focalLength) : wxString()},
      {"Sensor width (mm)", 5, entry.sensorWidth > 0 ? wxString::Format("%.1f", entry.sensorWidth) : wxString()},
      {"Pixel size (um)", 5, entry.pixelSize > 0 ? wxString::Format("%.1f", entry.pixelSize) : wxString()},
  };
  for (int i = 0; i < 4; ++i) {
    grid->Add(new wxStaticText(this, wxID_ANY, rows[i].label), wxGBPosition(i, 0), wxDefaultSpan,
              wxALL | wxALIGN_CENTER_VERTICAL, 5);
    // Widths are given in characters and scaled by charWidth.
    fields_[i] = new wxTextCtrl(this, wxID_ANY, rows[i].text, wxDefaultPosition, wxSize(rows[i].width * charWidth, -1));
    grid->Add(fields_[i], wxGBPosition(i, 1), wxDefaultSpan, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  }
  wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
  wxButton* ok = new wxButton(this, wxID_OK, "Ok");
  ok->SetDefault();
  buttons->Add(ok, 0, wxALL, 5);
  buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxALL, 5);
  grid->Add(buttons, wxGBPosition(4, 0), wxGBSpan(1, 2), wxALIGN_RIGHT);
  SetSizerAndFit(grid);
  CentreOnParent();
  // OnOk does not skip the event, so wxDialog's own "Ok" handling does not run and the dialog
  // closes only through Confirm's EndModal.
  ok->Bind(wxEVT_BUTTON, &EquipmentDialog::OnOk, this);
}

bool EquipmentDialog::Confirm() {
  const wxString description = fields_[0]->GetValue();
  // The checks run in order: empty, tab, then length. The length is counted in UTF-8 bytes, so for
  // example 35 two-byte characters (70 bytes) are refused.
  if (description.empty()) {
    ShowMessage("You must enter a description", wxOK | wxICON_EXCLAMATION, this);
    return false;
  }
  // The list's INI value separates its fields with tabs, and holds 63 bytes of description.
  if (description.Find('\t') != wxNOT_FOUND) {
    ShowMessage("A description can't hold a tab character", wxOK | wxICON_EXCLAMATION, this);
    return false;
  }
  const std::string text = description.utf8_str().data();
  if (text.size() > kLongestDescription) {
    ShowMessage(wxString::Format("A description can hold at most %d characters", int(kLongestDescription)),
                wxOK | wxICON_EXCLAMATION, this);
    return false;
  }
  CopyText(entry_.description, text.c_str());
  // Nothing is written to entry_ until every check has passed, so a refused "Ok" leaves the entry
  // as it was.
  entry_.focalLength = Number(fields_[1]->GetValue());
  entry_.sensorWidth = Number(fields_[2]->GetValue());
  entry_.pixelSize = Number(fields_[3]->GetValue());
  // A test runner calls Confirm on a dialog that is not modal, so EndModal is skipped and the
  // runner returns the result itself.
  if (IsModal()) EndModal(wxID_OK);
  return true;
}

// ---- the tab ----

void EquipmentPreferencesTab::SetDialogRunner(DialogRunner runner) { Runner() = runner; }

EquipmentPreferencesTab::EquipmentPreferencesTab(wxWindow* parent, Preferences& preferences, int charWidth)
    : wxPanel(parent), preferences_(preferences), charWidth_(charWidth) {
  SetBackgroundColour(kPanelBackground);
  SetForegroundColour(*wxWHITE);
  wxGridBagSizer* grid = new wxGridBagSizer(0, 0);
  list_ = new wxListCtrl(this, ID_EQUIPMENT_LIST, wxDefaultPosition, wxSize(52 * charWidth, 150),
                         wxLC_REPORT | wxLC_SINGLE_SEL);
  list_->AppendColumn("Description", wxLIST_FORMAT_LEFT, 20 * charWidth);
  list_->AppendColumn("FL (mm)", wxLIST_FORMAT_CENTRE, 10 * charWidth);
  list_->AppendColumn("Sensor width (mm)", wxLIST_FORMAT_CENTRE, 10 * charWidth);
  list_->AppendColumn("Pixel size (um)", wxLIST_FORMAT_CENTRE, 10 * charWidth);
  // Zero width hides this column from view while it still carries each row's slot.
  list_->AppendColumn("", wxLIST_FORMAT_LEFT, 0);  // the slot number
  grid->Add(list_, wxGBPosition(0, 0), wxGBSpan(1, 3), wxALL, 2);
  // Exact fit: at 30 pixels the theme's padding would hide the sign.
  wxButton* add = new wxButton(this, ID_EQUIPMENT_ADD, "+", wxDefaultPosition, wxSize(30, -1), wxBU_EXACTFIT);
  add->SetToolTip("Add a new piece of equipment");
  grid->Add(add, wxGBPosition(1, 0), wxDefaultSpan, wxALL, 2);
  wxButton* remove = new wxButton(this, ID_EQUIPMENT_DELETE, "-", wxDefaultPosition, wxSize(30, -1), wxBU_EXACTFIT);
  remove->SetToolTip("Delete the currently selected piece of equipment");
  grid->Add(remove, wxGBPosition(1, 1), wxDefaultSpan, wxALL, 2);
  wxStaticText* hint = new wxStaticText(this, wxID_ANY, "You must restart QVN after editting this list",
                                        wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
  hint->SetForegroundColour(*wxWHITE);
  grid->Add(hint, wxGBPosition(1, 2), wxDefaultSpan, wxALL | wxEXPAND | wxALIGN_CENTER_VERTICAL, 2);
  SetSizer(grid);
  add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Add(); });
  remove->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Delete(); });
  list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { Edit(); });
  FillList();
}

void EquipmentPreferencesTab::FillList() {
  list_->DeleteAllItems();
  // Rows follow the order of the used slots, so row and slot indexes differ after a gap; for
  // example, used slots 0 and 2 become rows 0 and 1 with slot texts "0" and "2".
  for (int slot = 0; slot < kSlots; ++slot) {
    const EquipmentEntry& e = preferences_.Equipment[slot];
    if (!e.description[0]) continue;
    const long row = list_->InsertItem(list_->GetItemCount(), FromText(e.description));
    list_->SetItem(row, 1, wxString::Format("%.0f", e.focalLength));
    list_->SetItem(row, 2, wxString::Format("%.1f", e.sensorWidth));
    list_->SetItem(row, 3, wxString::Format("%.1f", e.pixelSize));
    list_->SetItem(row, 4, wxString::Format("%d", slot));
  }
}

int EquipmentPreferencesTab::RunDialog(EquipmentEntry& entry) {
  EquipmentDialog dialog(this, entry, charWidth_);
  return Runner() ? Runner()(dialog) : dialog.ShowModal();
}

void EquipmentPreferencesTab::Add() {
  // The row count equals the number of used slots, so five rows means no free slot remains.
  if (list_->GetItemCount() >= kSlots) {
    ShowMessage("The equipment list is already full!", wxOK | wxICON_EXCLAMATION, this);
    return;
  }
  EquipmentEntry entry;
  if (RunDialog(entry) != wxID_OK) return;
  // The new entry goes into the first free slot.
  for (EquipmentEntry& slot : preferences_.Equipment) {
    if (!slot.description[0]) {
      slot = entry;
      break;
    }
  }
  FillList();
}

void EquipmentPreferencesTab::Delete() {
  const long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  if (row < 0) {
    ShowMessage("You must select equipment to delete.", wxOK | wxICON_EXCLAMATION, this);
    return;
  }
  if (ShowMessage("Are you sure you want to delete this equipment?", wxYES_NO | wxICON_QUESTION, this) != wxYES) return;
  // The slot comes from the hidden column, and the range check skips writing when that text is not
  // a valid slot.
  const int slot = LeadingInteger(list_->GetItemText(row, 4).utf8_str().data());
  if (slot >= 0 && slot < kSlots) preferences_.Equipment[slot] = EquipmentEntry();
  FillList();
}

void EquipmentPreferencesTab::Edit() {
  const long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  if (row < 0) return;
  // The entry as the list shows it (a pixel size of 3.75 shows, and comes back, as 3.8).
  EquipmentEntry entry;
  CopyText(entry.description, list_->GetItemText(row, 0).utf8_str().data());
  entry.focalLength = Number(list_->GetItemText(row, 1));
  entry.sensorWidth = Number(list_->GetItemText(row, 2));
  entry.pixelSize = Number(list_->GetItemText(row, 3));
  if (RunDialog(entry) != wxID_OK) return;
  // The dialog does not change the list, so the row still carries the slot it was opened from.
  const int slot = LeadingInteger(list_->GetItemText(row, 4).utf8_str().data());
  if (slot >= 0 && slot < kSlots) preferences_.Equipment[slot] = entry;
  FillList();
}
