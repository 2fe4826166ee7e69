/*
 * Builds a six-tab preferences dialog whose tabs each copy Preferences fields into controls when
 * constructed and write them back in Apply. PreferencesTab lays controls out in a two-column
 * grid-bag sizer, one row per AddRow call, and Refuse brings a rejected field's tab forward before
 * its message shows. The dialog's Apply walks the notebook pages in a fixed order and stops at the
 * first tab whose Apply returns false, so earlier tabs' writes stay in the shared Preferences.
 * Closing, by the close box or Escape, runs the closed callback and destroys the window.
 */
#include "gui/settings/preferences_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dirdlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/gbsizer.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <cmath>
#include <string>

#include "core/common/paths.h"
#include "core/common/text.h"
#include "core/settings/number_text.h"
#include "core/settings/preferences.h"
#include "gui/common/drop_down_list.h"
#include "gui/common/message.h"
#include "gui/common/style.h"
#include "gui/settings/equipment_tab.h"

namespace {

// Turns a C string setting into display text through FromText.
wxString Text(const char* field) { return FromText(field); }
// Converts control text to a UTF-8 std::string, the form that the CopyText calls and the Output
// tab's length check work on.
std::string Utf8(const wxString& text) { return std::string(text.utf8_str().data()); }
// Decimal and Integer read the number at the start of a field through LeadingNumber and
// LeadingInteger; the Apply methods range-check what comes back.
double Decimal(const wxString& text) { return LeadingNumber(text.utf8_str().data()); }
int Integer(const wxString& text) { return LeadingInteger(text.utf8_str().data()); }
// A folder chooser opens in the field's folder, or the nearest one that exists.
wxString StartFolder(const wxString& field) {
  // The user's home folder is passed to ChooserStartFolder as the fallback.
  return wxString::FromUTF8(ChooserStartFolder(Utf8(field), Utf8(wxGetHomeDir())));
}

}  // namespace

// Every tab holds the one Preferences by reference, so it must outlive the tabs; charWidth scales
// text field widths in Field.
PreferencesTab::PreferencesTab(wxWindow* parent, Preferences& preferences, int charWidth)
    : wxPanel(parent), preferences_(preferences), charWidth_(charWidth) {
  SetBackgroundColour(kPanelBackground);
  SetForegroundColour(*wxWHITE);
  // Sizer gaps are zero because each item gets its own 5-pixel border in AddRow.
  grid_ = new wxGridBagSizer(0, 0);
  SetSizer(grid_);
}

// Places a row at rows_ and advances it; code that adds to grid_ directly must advance rows_
// itself, as the Output tab does.
wxWindow* PreferencesTab::AddRow(const wxString& label, wxWindow* control) {
  if (!label.empty()) {
    wxStaticText* text = new wxStaticText(this, wxID_ANY, label);
    text->SetForegroundColour(*wxWHITE);
    grid_->Add(text, wxGBPosition(rows_, 0), wxDefaultSpan, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    grid_->Add(control, wxGBPosition(rows_, 1), wxDefaultSpan, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  } else {
    // With no label the control spans both columns, as the check box and the folder title do.
    grid_->Add(control, wxGBPosition(rows_, 0), wxGBSpan(1, 2), wxALL | wxALIGN_CENTER_VERTICAL, 5);
  }
  ++rows_;
  // The control is returned so callers can keep it in a typed member through a static_cast.
  return control;
}

// A read-only list starting at the item equal to the setting (any case), or at none.
DropDownList* PreferencesTab::DropDown(std::initializer_list<const char*> items, const char* current) {
  wxArrayString texts;
  for (const char* item : items) texts.Add(item);
  DropDownList* box = new DropDownList(this, wxID_ANY, texts);
  // FindString with false compares ignoring case; with no match it gives wxNOT_FOUND and the list
  // starts with nothing selected.
  box->SetSelection(box->FindString(Text(current), false));
  return box;
}

wxTextCtrl* PreferencesTab::Field(const wxString& text, int widthChars) {
  // Height -1 keeps the default; a width of 5 characters at charWidth 8 gives 40 pixels.
  return new wxTextCtrl(this, wxID_ANY, text, wxDefaultPosition, wxSize(widthChars * charWidth_, -1));
}

// The refused field may be on a tab the user is not looking at: its tab is
// shown and the field focused, ready to be corrected.
bool PreferencesTab::Refuse(const wxString& message, wxWindow* field) {
  // Tabs are created with the notebook as parent, so this cast finds it; with any other parent the
  // page switch is skipped.
  if (wxNotebook* book = dynamic_cast<wxNotebook*>(GetParent())) {
    const int page = book->FindPage(this);
    // The page is switched only when another one is showing.
    if (page != wxNOT_FOUND && page != book->GetSelection()) book->SetSelection(size_t(page));
  }
  ShowMessage(message, wxOK | wxICON_EXCLAMATION, this);
  if (field) {
    field->SetFocus();
    // Selecting all the text lets the user type over the rejected value at once.
    if (wxTextCtrl* text = dynamic_cast<wxTextCtrl*>(field)) text->SelectAll();
  }
  // Returning false lets Apply methods write return Refuse(...) and stop at the first bad field.
  return false;
}

namespace {

// Capture settings: program and input file format as drop-downs, plus the delete-after-processing
// check box.
class CapturePreferencesTab : public PreferencesTab {
 public:
  CapturePreferencesTab(wxWindow* parent, Preferences& p, int cw) : PreferencesTab(parent, p, cw) {
    program_ = static_cast<DropDownList*>(AddRow("Program", DropDown({"SharpCap", "FireCapture"}, p.Program)));
    extension_ = static_cast<DropDownList*>(
        AddRow("File format for input files", DropDown({"jpg", "bmp", "png", "ser", "fits", "fit"}, p.FileExtension)));
    deleteFiles_ = new wxCheckBox(this, wxID_ANY, "Delete files after processing");
    deleteFiles_->SetForegroundColour(*wxWHITE);
    deleteFiles_->SetValue(p.DeleteFilesAfterProcessing);
    AddRow("", deleteFiles_);
  }
  bool Apply() override {
    // Drop-down texts are stored as shown, so the constructor's case-insensitive match finds them
    // again next time.
    CopyText(preferences_.Program, Utf8(program_->GetValue()).c_str());
    CopyText(preferences_.FileExtension, Utf8(extension_->GetValue()).c_str());
    preferences_.DeleteFilesAfterProcessing = deleteFiles_->GetValue();
    return true;
  }

 private:
  DropDownList* program_;
  DropDownList* extension_;
  wxCheckBox* deleteFiles_;
};

// Stacking choices are all drop-downs; this tab's Apply stores each selected text and never
// refuses.
class StackingPreferencesTab : public PreferencesTab {
 public:
  StackingPreferencesTab(wxWindow* parent, Preferences& p, int cw) : PreferencesTab(parent, p, cw) {
    which_ = static_cast<DropDownList*>(AddRow(
        "Which frames to use?",
        DropDown({"All", "First 50 frames", "First 100 frames", "First 200 frames", "First 500 frames"},
                 p.WhichFrames)));
    number_ = static_cast<DropDownList*>(AddRow(
        "Which frames to stack?", DropDown({"First frame only", "All frames", "Best frame", "Best 5%", "Best 10%",
                                            "Best 20%", "Best 25%", "User selection"},
                                           p.NumberOfFrames)));
    quality_ = static_cast<DropDownList*>(AddRow("Quality", DropDown({"Maximum contrast"}, p.QualityAlgorithm)));
    alignment_ = static_cast<DropDownList*>(AddRow("Alignment", DropDown({"Features in ROI", "Multi-point"}, p.AlignmentAlgorithm)));
  }
  bool Apply() override {
    CopyText(preferences_.WhichFrames, Utf8(which_->GetValue()).c_str());
    CopyText(preferences_.NumberOfFrames, Utf8(number_->GetValue()).c_str());
    CopyText(preferences_.QualityAlgorithm, Utf8(quality_->GetValue()).c_str());
    CopyText(preferences_.AlignmentAlgorithm, Utf8(alignment_->GetValue()).c_str());
    return true;
  }

 private:
  DropDownList *which_, *number_, *quality_, *alignment_;
};

class OutputPreferencesTab : public PreferencesTab {
 public:
  OutputPreferencesTab(wxWindow* parent, Preferences& p, int cw) : PreferencesTab(parent, p, cw) {
    wxStaticText* title = new wxStaticText(this, wxID_ANY, "Folder to save snapshots to");
    title->SetForegroundColour(*wxWHITE);
    AddRow("", title);
    // The folder field and its "+" chooser button share a horizontal sizer placed straight into
    // the grid across both columns, which is why rows_ is advanced by hand below.
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    folder_ = Field(Text(p.SnapshotFolder), 40);
    row->Add(folder_, 1, wxEXPAND);
    wxButton* choose = new wxButton(this, ID_PREFERENCES_FOLDER, "+", wxDefaultPosition, wxSize(3 * cw, -1));
    row->Add(choose, 0);
    grid_->Add(row, wxGBPosition(rows_++, 0), wxGBSpan(1, 2), wxALL | wxEXPAND, 5);
    // "Save stack (16-bit)" writes into the snapshot folder.
    stack16_ = static_cast<DropDownList*>(
        AddRow("16-bit stack file type", DropDown({"fits", "png"}, p.Stack16FileType)));
    interval_ = static_cast<wxTextCtrl*>(
        AddRow("Animation interval (ms)", Field(wxString::Format("%d", p.AnimationInterval), 5)));
    type_ = static_cast<DropDownList*>(AddRow("Animation file type", DropDown({"gif", "apng"}, p.AnimationFileType)));
    choose->Bind(wxEVT_BUTTON, &OutputPreferencesTab::OnChoose, this);
  }
  bool Apply() override {
    const std::string folder = Utf8(folder_->GetValue());
    // The limit is counted in UTF-8 bytes, the field's size less one for the terminating null, so
    // a name with non-ASCII characters reaches it in fewer characters.
    if (folder.size() > sizeof preferences_.SnapshotFolder - 1)
      return Refuse(wxString::Format("The snapshot folder's name is too long: at most %d characters!",
                                     int(sizeof preferences_.SnapshotFolder - 1)),
                    folder_);
    // An empty folder is accepted unchecked. For a missing one the user may create it along with
    // any missing parents; answering No still stores the name.
    if (!folder.empty() && !wxDirExists(folder_->GetValue())) {
      const int answer = ShowMessage(wxString::Format("The folder '%s' does not exist. Create it?", folder_->GetValue()),
                                     wxYES_NO | wxICON_QUESTION, this);
      if (answer == wxYES && !wxFileName::Mkdir(folder_->GetValue(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL))
        return Refuse(wxString::Format("Unable to create the folder '%s'!", folder_->GetValue()), folder_);
    }
    // The folder is stored before the interval is checked, so a refused interval leaves the new
    // folder applied.
    CopyText(preferences_.SnapshotFolder, folder.c_str());
    const int interval = Integer(interval_->GetValue());
    // Zero, a negative number, or text that Integer reads as 0 is refused.
    if (interval <= 0) return Refuse("Please enter a valid animation interval in milliseconds!", interval_);
    preferences_.AnimationInterval = interval;
    CopyText(preferences_.AnimationFileType, Utf8(type_->GetValue()).c_str());
    CopyText(preferences_.Stack16FileType, Utf8(stack16_->GetValue()).c_str());
    return true;
  }

 private:
  void OnChoose(wxCommandEvent&) {
    wxDirDialog dialog(this, "Choose a folder to store your reports in", StartFolder(folder_->GetValue()));
    // ChangeValue sets the text without a text-changed event; the folder is only checked on Apply.
    if (dialog.ShowModal() == wxID_OK) folder_->ChangeValue(dialog.GetPath());
  }
  wxTextCtrl* folder_;
  wxTextCtrl* interval_;
  DropDownList* type_;
  DropDownList* stack16_;
};

// Auto-guiding numbers are five-character text fields; Apply checks them in order and stops at the
// first invalid one, leaving the earlier ones written.
class AutoGuidingPreferencesTab : public PreferencesTab {
 public:
  AutoGuidingPreferencesTab(wxWindow* parent, Preferences& p, int cw) : PreferencesTab(parent, p, cw) {
    offset_ = Add("Calibration offset (arc-sec or sec)", wxString::Format("%.1f", p.CalibrationOffset));
    threshold_ = Add("Adjustment threshold (pixels)", wxString::Format("%d", p.AdjustmentThreshold));
    interval_ = Add("Interval (seconds)", wxString::Format("%.1f", p.Interval));
    ra_ = Add("RA correction multiplier", wxString::Format("%.2f", p.RACorrectionMultiplier));
    dec_ = Add("Dec correction multiplie", wxString::Format("%.2f", p.DecCorrectionMultiplier));
  }
  bool Apply() override {
    const double offset = Decimal(offset_->GetValue());
    // Offset and interval must be above zero.
    if (offset <= 0) return Refuse("Please enter a valid calibration offset in arc-seconds!", offset_);
    preferences_.CalibrationOffset = float(offset);
    if (Integer(threshold_->GetValue()) <= 0) return Refuse("Please enter a valid adjustment threshold in pixels!", threshold_);
    // The check reads the text with Integer, but the stored value is the decimal reading cut
    // toward zero: 2.9 is stored as 2.
    preferences_.AdjustmentThreshold = int(std::trunc(Decimal(threshold_->GetValue())));
    const double interval = Decimal(interval_->GetValue());
    if (interval <= 0) return Refuse("Please enter a valid interval in seconds!", interval_);
    preferences_.Interval = float(interval);
    const double ra = Decimal(ra_->GetValue());
    // Multipliers may be negative; only zero is refused.
    if (ra == 0) return Refuse("Please enter a valid RA correction multiplier", ra_);
    preferences_.RACorrectionMultiplier = float(ra);
    const double dec = Decimal(dec_->GetValue());
    if (dec == 0) return Refuse("Please enter a valid Dec correction multiplier", dec_);
    preferences_.DecCorrectionMultiplier = float(dec);
    return true;
  }

 private:
  // Wraps Field and AddRow for the five-character numeric rows.
  wxTextCtrl* Add(const wxString& label, const wxString& text) {
    return static_cast<wxTextCtrl*>(AddRow(label, Field(text, 5)));
  }
  wxTextCtrl *offset_, *threshold_, *interval_, *ra_, *dec_;
};

class OtherPreferencesTab : public PreferencesTab {
 public:
  OtherPreferencesTab(wxWindow* parent, Preferences& p, int cw) : PreferencesTab(parent, p, cw) {
    debug_ = static_cast<DropDownList*>(
        AddRow("Debug log level", DropDown({"0", "1", "2"}, std::to_string(p.DebugLogLevel).c_str())));
    distance_ = static_cast<wxTextCtrl*>(AddRow(
        "Disk point distance percentage",
        Field(wxString::Format("%d", int(std::lround(double(p.DiskPointDistanceFraction) * 100.0))), 5)));
  }
  bool Apply() override {
    // Neither value is range-checked, so this tab never refuses.
    preferences_.DebugLogLevel = Integer(debug_->GetValue());
    preferences_.DiskPointDistanceFraction = float(Decimal(distance_->GetValue()) / 100.0);
    return true;
  }

 private:
  DropDownList* debug_;
  wxTextCtrl* distance_;
};

}  // namespace

PreferencesTabbedDialog::PreferencesTabbedDialog(wxWindow* parent, Preferences& preferences, int charWidth,
                                                 std::function<void()> closed)
    : wxDialog(parent, wxID_ANY, "Preferences", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      closed_(std::move(closed)) {
  // Tabs are parented to the notebook, which Refuse relies on, and Apply's page list depends on
  // the order they are added.
  notebook_ = new wxNotebook(this, wxID_ANY);
  notebook_->AddPage(new CapturePreferencesTab(notebook_, preferences, charWidth), "Capture");
  notebook_->AddPage(new StackingPreferencesTab(notebook_, preferences, charWidth), "Stacking");
  notebook_->AddPage(new OutputPreferencesTab(notebook_, preferences, charWidth), "Output");
  // Equipment is page index 3, the one Apply skips.
  notebook_->AddPage(new EquipmentPreferencesTab(notebook_, preferences, charWidth), "Equipment");
  notebook_->AddPage(new AutoGuidingPreferencesTab(notebook_, preferences, charWidth), "Auto guiding");
  notebook_->AddPage(new OtherPreferencesTab(notebook_, preferences, charWidth), "Other");
  wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
  column->Add(notebook_, 1, wxEXPAND);
  wxButton* apply = new wxButton(this, ID_PREFERENCES_APPLY, "Apply");
  // As the default button, Apply is the one Enter presses in the dialog.
  apply->SetDefault();
  column->Add(apply, 0, wxALIGN_RIGHT | wxALL, 4);
  SetSizerAndFit(column);
  apply->Bind(wxEVT_BUTTON, &PreferencesTabbedDialog::OnApply, this);
  // The close box and Escape both end in OnClose.
  Bind(wxEVT_CLOSE_WINDOW, &PreferencesTabbedDialog::OnClose, this);
  // Escape closes the dialog as its close box does (there is no Cancel button
  // for the toolkit to press).
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE) {
      Close();
    } else {
      // Other keys are passed on so the fields still receive typing.
      event.Skip();
    }
  });
}

// The tabs in the order Capture, Stacking, Output, Auto guiding, Other; the
// Equipment tab has applied its changes already.
bool PreferencesTabbedDialog::Apply() {
  // Indices follow the AddPage order in the constructor, so adding or moving a page there means
  // changing this list; the cast skips any page that is not a PreferencesTab.
  for (int page : {0, 1, 2, 4, 5}) {
    PreferencesTab* tab = dynamic_cast<PreferencesTab*>(notebook_->GetPage(size_t(page)));
    if (tab && !tab->Apply()) return false;
  }
  // applied_ runs only when every listed tab accepted its fields.
  if (applied_) applied_();
  return true;
}

void PreferencesTabbedDialog::OnClose(wxCloseEvent&) {
  if (closed_) closed_();
  // The close is never vetoed: closed_ runs while the dialog still exists, then it is destroyed.
  Destroy();
}
