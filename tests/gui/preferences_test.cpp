// The preferences dialog and the equipment list in a real main window.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/hyperlink.h>
#include <wx/generic/hyperlink.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include <filesystem>

#include "core/settings/preferences.h"
#include "gui/app/my_frame.h"
#include "gui/common/drop_down_list.h"
#include "gui/common/message.h"
#include "gui/settings/equipment_tab.h"
#include "gui/settings/preferences_dialog.h"
#include "gui_test_support.h"

namespace fs = std::filesystem;

namespace {

class PreferencesTest : public WindowFixture {
 protected:
  void Open(const std::string& ini) {
    OpenWindow(ini);
    wxGenericHyperlinkCtrl* link = dynamic_cast<wxGenericHyperlinkCtrl*>(frame->FindWindow(ID_PREFERENCES));
    wxHyperlinkEvent event(link, ID_PREFERENCES, "");
    link->GetEventHandler()->ProcessEvent(event);
    dialog = frame->GetPreferencesDialog();
    ASSERT_NE(dialog, nullptr);
  }
  void TearDown() override {
    WindowFixture::TearDown();
    EquipmentPreferencesTab::SetDialogRunner(nullptr);
  }
  // The controls of a tab of a kind, in the order they were made.
  template <typename T>
  std::vector<T*> Controls(int page) {
    std::vector<T*> found;
    for (wxWindow* child : dialog->GetNotebook()->GetPage(size_t(page))->GetChildren())
      if (T* control = dynamic_cast<T*>(child)) found.push_back(control);
    return found;
  }
  wxTextCtrl* Text(int page, int index) { return Controls<wxTextCtrl>(page)[size_t(index)]; }
  DropDownList* List(int page, int index) { return Controls<DropDownList>(page)[size_t(index)]; }
  EquipmentPreferencesTab* Equipment() {
    return dynamic_cast<EquipmentPreferencesTab*>(dialog->GetNotebook()->GetPage(3));
  }
  wxString Row(int row, int column) { return Equipment()->GetList()->GetItemText(row, column); }

  PreferencesTabbedDialog* dialog = nullptr;
};

// What the user types into the equipment dialog before pressing "Ok".
std::vector<wxString> typed;
int TypeAndConfirm(EquipmentDialog& dialog) {
  for (size_t i = 0; i < typed.size(); ++i) dialog.GetField(int(i))->ChangeValue(typed[i]);
  return dialog.Confirm() ? wxID_OK : wxID_CANCEL;
}

}  // namespace

TEST_F(PreferencesTest, ApplyWritesTheTabsInOrderAndStopsAtTheFirstRefusal) {
  Open("\n[GENERAL]\nSnapshotFolder=/old\nAnimationInterval=100\n[AUTO-GUIDING]\nCalibrationOffset=2.0\n"
       "AdjustmentThreshold=5\n[STACKING]\nWhichFrames=First 300 frames\n");
  const Preferences& p = frame->GetPreferences();
  EXPECT_EQ(List(1, 0)->GetValue(), "");  // a value that is no item: nothing selected
  EXPECT_EQ(Text(4, 0)->GetValue(), "2.0");
  // Output refuses its interval: the snapshot folder before it is applied,
  // the interval, the file type and the later tabs are not.
  const std::string shots = folder.File("shots");
  Text(2, 0)->ChangeValue(shots);
  Text(2, 1)->ChangeValue("0");
  Text(4, 0)->ChangeValue("abc");
  List(0, 1)->SetSelection(3);  // "ser"
  EXPECT_FALSE(dialog->Apply());
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "The folder '" + shots + "' does not exist. Create it?");
  EXPECT_EQ(messages[1], "Please enter a valid animation interval in milliseconds!");
  EXPECT_TRUE(fs::is_directory(shots));  // created on the answer Yes
  EXPECT_STREQ(p.SnapshotFolder, shots.c_str());
  EXPECT_STREQ(p.FileExtension, "ser");  // Capture came first
  EXPECT_STREQ(p.WhichFrames, "");       // Stacking too: the empty list applies as empty
  EXPECT_EQ(p.AnimationInterval, 100);
  EXPECT_FLOAT_EQ(p.CalibrationOffset, 2.0f);
  // Letters alone are 0: refused; 2.5 followed by letters is 2.5.
  Text(2, 1)->ChangeValue("250");
  EXPECT_FALSE(dialog->Apply());
  EXPECT_EQ(messages.back(), "Please enter a valid calibration offset in arc-seconds!");
  EXPECT_EQ(p.AnimationInterval, 250);
  Text(4, 0)->ChangeValue("2.5abc");
  struct Case {
    const char* threshold;
    const char* multiplier;
    const char* message;  // nullptr: accepted
  } cases[] = {{"0.7", "1", "Please enter a valid adjustment threshold in pixels!"},
               {"3.9", "0", "Please enter a valid RA correction multiplier"},
               {"3.9", "-1", nullptr}};
  for (const Case& c : cases) {
    messages.clear();
    Text(4, 1)->ChangeValue(c.threshold);
    Text(4, 3)->ChangeValue(c.multiplier);
    EXPECT_EQ(dialog->Apply(), c.message == nullptr) << c.threshold << " " << c.multiplier;
    if (c.message) {
      EXPECT_EQ(messages.back(), c.message);
    }
  }
  EXPECT_FLOAT_EQ(p.CalibrationOffset, 2.5f);
  EXPECT_EQ(p.AdjustmentThreshold, 3);
  EXPECT_FLOAT_EQ(p.RACorrectionMultiplier, -1.0f);
  // A too long snapshot folder is refused with the others unchanged; a
  // whole Apply says so in the status line, a refused one does not.
  frame->SetStatus("");
  Text(2, 0)->ChangeValue(wxString('x', 300));
  EXPECT_FALSE(dialog->Apply());
  EXPECT_STREQ(p.SnapshotFolder, shots.c_str());
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "");
  Text(2, 0)->ChangeValue(wxString::FromUTF8(shots.c_str()));
  EXPECT_TRUE(dialog->Apply());
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "Preferences applied");
  // Escape closes it as the close box does, keeping what was applied; the
  // INI written at the end holds it.
  wxKeyEvent escape(wxEVT_CHAR_HOOK);
  escape.m_keyCode = WXK_ESCAPE;
  escape.SetEventObject(dialog);
  dialog->ProcessWindowEvent(escape);
  PumpEvents();
  EXPECT_EQ(frame->GetPreferencesDialog(), nullptr);
  frame->Destroy();
  frame = nullptr;
  PumpEvents();
  const std::string ini = folder.Read("Quorvane.ini");
  EXPECT_NE(ini.find("SnapshotFolder=" + shots + "\n"), std::string::npos);
  EXPECT_NE(ini.find("CalibrationOffset=2.5\n"), std::string::npos);
  EXPECT_NE(ini.find("AdjustmentThreshold=3\n"), std::string::npos);
  EXPECT_NE(ini.find("RACorrectionMultiplier=-1.00\n"), std::string::npos);
  EXPECT_NE(ini.find("FileExtension=ser\n"), std::string::npos);
}

TEST_F(PreferencesTest, ARefusedFieldOnAnotherTabIsShownAndFocused) {
  Open("");
  dialog->Show();
  wxNotebook* book = dialog->GetNotebook();
  struct Case { int page, field; const char* text; const char* message; };
  const Case cases[] = {
      {4, 0, "abc", "Please enter a valid calibration offset in arc-seconds!"},
      {4, 4, "0", "Please enter a valid Dec correction multiplier"},
      {2, 1, "-5", "Please enter a valid animation interval in milliseconds!"},
  };
  for (const Case& c : cases) {
    book->SetSelection(5);  // the user looks at "Other"
    PumpEvents();
    const wxString before = Text(c.page, c.field)->GetValue();
    Text(c.page, c.field)->ChangeValue(c.text);
    EXPECT_FALSE(dialog->Apply());
    PumpEvents();
    EXPECT_EQ(messages.back(), c.message);
    EXPECT_EQ(book->GetSelection(), c.page) << c.message;
    EXPECT_EQ(wxWindow::FindFocus(), Text(c.page, c.field)) << c.message;
    Text(c.page, c.field)->ChangeValue(before);
  }
  EXPECT_TRUE(dialog->Apply());
}

TEST_F(PreferencesTest, TheEquipmentListChangesPreferencesAtOnce) {
  Open("\n[EQUIPMENT]\nChoice2=Refractor 80\t480\t7.4\t3.75\nChoice4=Solar scope\n");
  const Preferences& p = frame->GetPreferences();
  wxListCtrl* list = Equipment()->GetList();
  ASSERT_EQ(list->GetItemCount(), 2);
  EXPECT_EQ(Row(0, 0), "Refractor 80");
  EXPECT_EQ(Row(0, 3), "3.8");  // 3.75 shown with one decimal
  EXPECT_EQ(Row(0, 4), "1");
  EXPECT_EQ(Row(1, 0), "Solar scope");
  EXPECT_EQ(Row(1, 1), "0");
  // Editing the first row stores what it shows: 3.8.
  list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  typed = {};
  EquipmentPreferencesTab::SetDialogRunner(TypeAndConfirm);
  Equipment()->Edit();
  EXPECT_FLOAT_EQ(p.Equipment[1].pixelSize, 3.8f);
  // Deleting the second row frees slot 3 (after the Yes); the next add fills slot 0.
  list->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  answer = wxNO;
  Equipment()->Delete();
  EXPECT_STREQ(p.Equipment[3].description, "Solar scope");
  answer = wxYES;
  Equipment()->Delete();
  EXPECT_EQ(messages.back(), "Are you sure you want to delete this equipment?");
  EXPECT_EQ(p.Equipment[3].description[0], '\0');
  typed = {"Newtonian", "abc", "", "2.9"};
  Equipment()->Add();
  EXPECT_STREQ(p.Equipment[0].description, "Newtonian");
  EXPECT_FLOAT_EQ(p.Equipment[0].focalLength, 0.0f);
  EXPECT_EQ(list->GetItemCount(), 2);
  // Descriptions: empty, with a tab, or too long are refused.
  for (const wxString& bad : {wxString(), wxString("a\tb"), wxString('d', 64)}) {
    typed = {bad};
    Equipment()->Add();
  }
  EXPECT_EQ(list->GetItemCount(), 2);
  EXPECT_EQ(messages.back(), "A description can hold at most 63 characters");
  typed = {"A", "1", "1", "1"};
  for (int i = 0; i < 3; ++i) Equipment()->Add();
  EXPECT_EQ(list->GetItemCount(), 5);
  messages.clear();
  Equipment()->Add();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "The equipment list is already full!");
  list->SetItemState(0, 0, wxLIST_STATE_SELECTED);
  Equipment()->Delete();
  EXPECT_EQ(messages.back(), "You must select equipment to delete.");
}

TEST_F(PreferencesTest, ItFitsTheScreenAndItsSettingsReachTheRunningProgram) {
  Open("\n[CAPTURE]\nFileExtension=png\n[STACKING]\nNumberOfFrames=Best frame\n");
  EXPECT_LE(dialog->GetSize().y, 740);
  EXPECT_LE(dialog->GetSize().x, 1366);
  // Each drop-down is wide enough to show its longest item beside the arrow.
  for (int page : {0, 1, 2, 5}) {
    for (DropDownList* list : Controls<DropDownList>(page)) {
      int widest = 0;
      for (const wxString& item : list->GetStrings()) widest = std::max(widest, list->GetTextExtent(item).x);
      EXPECT_GE(list->GetSize().x, widest + list->GetButtonSize().x) << list->GetStrings()[0];
    }
  }
  List(0, 1)->SetSelection(3);  // "ser"
  List(1, 1)->SetSelection(1);  // "All frames"
  ASSERT_EQ(List(1, 3)->GetCount(), 2u);
  EXPECT_EQ(List(1, 3)->GetString(1), "Multi-point");
  List(1, 3)->SetSelection(1);
  ASSERT_TRUE(dialog->Apply());
  EXPECT_STREQ(frame->GetPreferences().FileExtension, "ser");
  EXPECT_STREQ(frame->GetPreferences().NumberOfFrames, "All frames");
  EXPECT_STREQ(frame->GetPreferences().AlignmentAlgorithm, "Multi-point");
}
