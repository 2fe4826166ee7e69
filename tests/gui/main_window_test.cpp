/*
 * Drives the real main window through MyFrameTestAccess: each test may write an INI into a scratch
 * folder, opens a MyFrame, then reads or works the side panel's sliders, drop-down lists, tick
 * boxes and links. It checks what reaches the image viewers' layer settings, the status bar and
 * the INI that is written when the window is destroyed. Open must come first in every test,
 * because frame and ui stay null until it runs. TearDown destroys any window still open. The
 * layout tests resize the window, and two tests send real mouse input through wxUIActionSimulator
 * and xdotool.
 */
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/display.h>
#include <wx/combobox.h>
#include <wx/hyperlink.h>
#include <wx/generic/hyperlink.h>
#include <wx/notebook.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/scrolwin.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gui/app/my_frame.h"
#include "gui/canvas/canvas.h"
#include "gui/common/drop_down_list.h"
#include "frame_access.h"
#include "gui_test_support.h"
#include "viewer_access.h"


// Named by the tab-switching test below, which reaches a viewer's settings directly through it.
class ImageViewerTestAccess;

namespace {

// Holds one main window per test, together with the scratch folder its INI lives in.
class MainWindowTest : public testing::Test {
 protected:
  // The INI is written before the frame is constructed, so the controls already show its values
  // when Open returns. An empty string writes no INI at all, which is the first-run state the
  // default-value test relies on.
  void Open(const std::string& ini = std::string()) {
    if (!ini.empty()) folder.Write("Quorvane.ini", ini);
    frame = new MyFrame();
    wxTheApp->SetTopWindow(frame);
    frame->Show();
    // Lets the shown window lay itself out and handle pending events before the accessor wraps it,
    // so the controls the tests read are in place.
    PumpEvents();
    ui = std::make_unique<MyFrameTestAccess>(frame);
  }
  void TearDown() override {
    // frame is null here when a test has already destroyed the window itself to get the INI
    // written.
    if (frame) frame->Destroy();
    wxTheApp->SetTopWindow(nullptr);
    // Destroy only schedules the deletion; pumping events carries it out while the scratch folder
    // still exists.
    PumpEvents();
  }
  wxArrayString Items(int id) { return ui->Items(id); }
  // A window as short as a small screen makes it, the picture too: the side
  // panel no longer fits.
  void ShrinkTo(int height) {
    // Without lowering both minimum sizes, the frame would refuse to get as short as asked. With a
    // minimum height of 100, a call such as ShrinkTo(300) really ends at 300 pixels.
    frame->GetNotebook()->SetMinSize(wxSize(200, 100));
    frame->SetMinSize(wxSize(200, 100));
    frame->SetSize(wxSize(frame->GetSize().x, height));
    frame->Layout();
    PumpEvents(200);
  }

  // The scratch working folder: Open writes the INI here, and Read later returns what the closed
  // window wrote back.
  ScopedWorkFolder folder;
  MyFrame* frame = nullptr;
  // Built only after the frame is shown, and used by every test through the helpers below.
  std::unique_ptr<MyFrameTestAccess> ui;
};

// Gains 0.7, 0.4 and 0.2 appear as slider positions 7, 4 and 2, because a slider step is 0.1.
// Preset2 is empty and Preset3 has no numbers, so neither becomes an item; only "None" and "Warm"
// are listed. Contrast=2+ shows as "+2". The empty Choice1 is skipped, which leaves two equipment
// entries with tab-separated fields.
const char* kIni =
    "\n[COLOR]\nRed=0.7\nGreen=0.4\nBlue=0.2\nPreset1=Warm 0.6 0.5 0.4\nPreset2=\nPreset3=NoNumbers\n"
    "[SHARPEN]\nAlgorithm=None\nStrength=1.5\n[PROM]\nShowDiskOutline=yes\nBlackoutDisk=no\n"
    "Contrast=2+\nGamma=0.5\n[DISPLAY]\nZoom=150%\nShowEarth=yes\n"
    "[EQUIPMENT]\nChoice1=\nChoice2=Refractor 80\t480\t7.2\t2.9\nChoice3=Newton\t1000\t5.0\t3.75\n";

}  // namespace

// With no INI, every slider sits at 0 on a 0..10 scale, and its label is the position divided by
// ten, to one decimal.
TEST_F(MainWindowTest, WithoutIniControlsStartEmptyAndListsHoldTheirItems) {
  Open();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ui->Slider(i)->GetValue(), 0);
    EXPECT_EQ(ui->Slider(i)->GetMin(), 0);
    EXPECT_EQ(ui->Slider(i)->GetMax(), 10);
    EXPECT_EQ(ui->SliderLabel(i), "0.0");
  }
  EXPECT_FALSE(ui->Control<wxCheckBox>(ID_SHOW_DISK_OUTLINE)->GetValue());
  EXPECT_FALSE(ui->Control<wxCheckBox>(ID_BLACKOUT_DISK)->GetValue());
  EXPECT_FALSE(ui->Control<wxCheckBox>(ID_SHOW_EARTH)->GetValue());
  EXPECT_TRUE(ui->Control<wxCheckBox>(ID_SHOW_ALIGNMENT_REGION)->GetValue());
  EXPECT_FALSE(ui->Control<wxCheckBox>(ID_SHOW_ALIGNMENT_POINTS)->GetValue());
  EXPECT_EQ(ui->Control<wxCheckBox>(ID_SHOW_ALIGNMENT_POINTS)->GetLabel(), "Show alignment points");
  EXPECT_TRUE(ui->Control<wxCheckBox>(ID_SHOW_ROI)->GetValue());

  wxArrayString zoom = Items(ID_ZOOM);
  // Thirteen zoom levels, running from 10% at index 0 through 25% at index 2 to 250% at index 12.
  ASSERT_EQ(zoom.size(), 13u);
  EXPECT_EQ(zoom[0], "10%");
  EXPECT_EQ(zoom[2], "25%");
  EXPECT_EQ(zoom[12], "250%");
  EXPECT_EQ(ui->Text(ID_ZOOM), "50%");  // no INI: the reset level
  wxArrayString strength = Items(ID_SHARPEN_STRENGTH);
  // 21 strengths in steps of 0.1: index 0 is 0.0 and index 20 is 2.0.
  ASSERT_EQ(strength.size(), 21u);
  EXPECT_EQ(strength[0], "0.0");
  EXPECT_EQ(strength[20], "2.0");
  // The wxArrayString constructor copies the first five strings of the vector's array.
  EXPECT_EQ(Items(ID_CONTRAST), wxArrayString(5, std::vector<wxString>{"None", "+1", "+2", "+3", "+4"}.data()));
  wxArrayString gamma = Items(ID_GAMMA);
  // "None" followed by ten gammas, ending at 1.0.
  ASSERT_EQ(gamma.size(), 11u);
  EXPECT_EQ(gamma[0], "None");
  EXPECT_EQ(gamma[10], "1.0");
  EXPECT_EQ(Items(ID_SHARPEN_ALGORITHM)[0], "None");
  EXPECT_GT(Items(ID_SHARPEN_ALGORITHM).size(), 1u);  // the shipped presets
  EXPECT_EQ(Items(ID_NOISE_REDUCTION)[0], "None");
  EXPECT_NE(Items(ID_NOISE_REDUCTION).Index("Median 3x3"), wxNOT_FOUND);
  EXPECT_EQ(Items(ID_COLOUR_PRESETS), wxArrayString(1, std::vector<wxString>{"None"}.data()));
  // With no INI there is no equipment entry at all, so the list is empty.
  EXPECT_TRUE(Items(ID_EQUIPMENT).empty());
  // The first run's empty names and gamma 0 show as the lists' "None".
  for (int id : {ID_SHARPEN_ALGORITHM, ID_NOISE_REDUCTION, ID_GAMMA}) {
    EXPECT_EQ(ui->Text(id), "None") << id;
    EXPECT_EQ(ui->Control<DropDownList>(id)->GetSelection(), 0) << id;
  }
  EXPECT_EQ(ui->Text(ID_SHARPEN_STRENGTH), "0.0");

  struct Labelled { int id; const char* label; };
  // These four are plain buttons; the group below are generic hyperlink controls, and each is
  // checked by its label.
  for (const Labelled& c : {Labelled{ID_RUN, "Run"}, {ID_SNAPSHOT, "Snapshot"}, {ID_FOLDER_CHOOSER, "^"},
                            {ID_ANIMATION_START, "Start"}})
    EXPECT_EQ(ui->Control<wxButton>(c.id)->GetLabel(), c.label);
  for (const Labelled& c : {Labelled{ID_COLOUR_SET, "Set"}, {ID_COLOUR_RESET, "Reset"},
                            {ID_CLEAR_DISK_CIRCLE, "Clear disk circle"},
                            {ID_CLEAR_ALIGNMENT_REGION, "Clear alignment region"}, {ID_CLEAR_ROI, "Clear ROI"},
                            {ID_COPY_DISK_CIRCLE, "Copy disk circle to surface layer"},
                            {ID_COMPOSE_LAYERS, "Compose layers"}, {ID_CLEAR_IMAGES, "Clear images"},
                            {ID_PREFERENCES, "Preferences"}, {ID_SHOW_LOG, "Show log"},
                            {ID_AUTO_GUIDE, "Auto guide"}, {ID_USERS_MANUAL, "User's manual"}})
    EXPECT_EQ(ui->Control<wxGenericHyperlinkCtrl>(c.id)->GetLabel(), c.label);
  // The snapshot button's tooltip spans two lines, one for a plain press and one for a shift
  // click.
  EXPECT_EQ(ui->Control<wxButton>(ID_SNAPSHOT)->GetToolTipText(),
            "Press to capture the screen as currently viewed.\nSHIFT click to capture the raw image.");
  // The status bar has two fields; field 0 carries the messages that later tests read.
  EXPECT_EQ(frame->GetStatusBar()->GetFieldsCount(), 2);
}

// Every value from kIni appears in its control right after opening, without any user action.
TEST_F(MainWindowTest, IniValuesShowInTheControls) {
  Open(kIni);
  EXPECT_EQ(ui->Slider(0)->GetValue(), 7);
  EXPECT_EQ(ui->SliderLabel(0), "0.7");
  EXPECT_EQ(ui->Slider(2)->GetValue(), 2);
  EXPECT_EQ(ui->Text(ID_SHARPEN_STRENGTH), "1.5");
  EXPECT_EQ(ui->Text(ID_SHARPEN_ALGORITHM), "None");
  EXPECT_TRUE(ui->Control<wxCheckBox>(ID_SHOW_DISK_OUTLINE)->GetValue());
  EXPECT_EQ(ui->Text(ID_CONTRAST), "+2");
  EXPECT_EQ(ui->Text(ID_GAMMA), "0.5");
  EXPECT_EQ(ui->Text(ID_ZOOM), "150%");
  EXPECT_TRUE(ui->Control<wxCheckBox>(ID_SHOW_EARTH)->GetValue());
  wxArrayString equipment = Items(ID_EQUIPMENT);
  // Two entries remain because the empty Choice1 is dropped. The first listed one is selected, and
  // the frame reports it as the selected equipment.
  ASSERT_EQ(equipment.size(), 2u);
  EXPECT_EQ(equipment[0], "Refractor 80");
  EXPECT_EQ(ui->Text(ID_EQUIPMENT), "Refractor 80");
  EXPECT_EQ(frame->GetSelectedEquipment(), "Refractor 80");
  wxArrayString presets = Items(ID_COLOUR_PRESETS);
  // Index 0 is the built-in "None", so the INI's only valid preset, "Warm", is at index 1.
  ASSERT_EQ(presets.size(), 2u);
  EXPECT_EQ(presets[1], "Warm");
}

// Moving a slider changes only its label; the layer keeps the INI gain until Set copies all three
// sliders into it.
TEST_F(MainWindowTest, SlidersChangeLabelsOnlySetAndResetChangeTheLayer) {
  Open(kIni);
  ImageViewer* proms = frame->GetViewer(0);
  ui->Slide(1, 9);
  EXPECT_EQ(ui->SliderLabel(1), "0.9");
  EXPECT_FLOAT_EQ(proms->GetSettings().green, 0.4f);
  ui->Click(ID_COLOUR_SET);
  EXPECT_FLOAT_EQ(proms->GetSettings().red, 0.7f);
  EXPECT_FLOAT_EQ(proms->GetSettings().green, 0.9f);
  EXPECT_FLOAT_EQ(proms->GetSettings().blue, 0.2f);

  // Reset moves every slider to 0.5 but gives the layer gains of 0.0. It also puts the preset list
  // back to "None", even though "Warm" was just picked.
  ui->Pick(ID_COLOUR_PRESETS, "Warm");
  ui->Click(ID_COLOUR_RESET);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ui->SliderLabel(i), "0.5");
  EXPECT_FLOAT_EQ(proms->GetSettings().red, 0.0f);
  EXPECT_FLOAT_EQ(proms->GetSettings().blue, 0.0f);
  EXPECT_EQ(ui->Text(ID_COLOUR_PRESETS), "None");
}

TEST_F(MainWindowTest, ColourPresetSetsSlidersAndLayer) {
  Open(kIni);
  ImageViewer* proms = frame->GetViewer(0);
  ui->Pick(ID_COLOUR_PRESETS, "Warm");
  EXPECT_EQ(ui->Slider(0)->GetValue(), 6);
  EXPECT_EQ(ui->SliderLabel(2), "0.4");
  EXPECT_FLOAT_EQ(proms->GetSettings().red, 0.6f);
  EXPECT_FLOAT_EQ(proms->GetSettings().green, 0.5f);
  EXPECT_FLOAT_EQ(proms->GetSettings().blue, 0.4f);
  // "None" names no preset: the neutral gains.
  ui->Pick(ID_COLOUR_PRESETS, "None");
  EXPECT_FLOAT_EQ(proms->GetSettings().red, 0.5f);
  EXPECT_EQ(ui->Slider(0)->GetValue(), 5);
}

// Every processing control writes into the layer of the current page, which is page 0 (the first
// viewer) right after opening.
TEST_F(MainWindowTest, ProcessingControlsReachTheCurrentLayer) {
  Open();
  ImageViewer* proms = frame->GetViewer(0);
  ui->Pick(ID_NOISE_REDUCTION, "Median 3x3");
  EXPECT_STREQ(proms->GetSettings().denoiseFilter, "Median 3x3");
  ui->Pick(ID_SHARPEN_STRENGTH, "1.2");
  EXPECT_FLOAT_EQ(proms->GetSettings().sharpenStrength, 1.2f);
  ui->Pick(ID_CONTRAST, "+3");
  ui->Pick(ID_GAMMA, "None");
  // "+3" is stored as the number 3.0, and a gamma of "None" is stored as -1.0.
  EXPECT_FLOAT_EQ(proms->GetSettings().contrast, 3.0f);
  EXPECT_FLOAT_EQ(proms->GetSettings().gamma, -1.0f);
  ui->Pick(ID_GAMMA, "0.7");
  EXPECT_FLOAT_EQ(proms->GetSettings().gamma, 0.7f);
  ui->Check(ID_BLACKOUT_DISK, true);
  EXPECT_TRUE(proms->GetSettings().blackoutDisk);
  ui->Check(ID_SHOW_DISK_OUTLINE, true);
  EXPECT_TRUE(proms->GetSettings().showDiskOutline);
  ui->Check(ID_SHOW_EARTH, true);
  EXPECT_TRUE(proms->GetSettings().showEarth);
  // Only the selected layer changed.
  EXPECT_STREQ(frame->GetViewer(1)->GetSettings().denoiseFilter, "");
}

TEST_F(MainWindowTest, APresetPickedAtStrengthZeroSetsTheStrengthToOneAndSaysSo) {
  Open();  // first run: strength 0.0
  ImageViewer* proms = frame->GetViewer(0);
  ASSERT_EQ(ui->Text(ID_SHARPEN_STRENGTH), "0.0");
  // The strength is 0.0 when a preset is picked, so the frame raises it to 1.0 and reports the
  // change in status field 0.
  ui->Pick(ID_SHARPEN_ALGORITHM, "Unsharp 3x3 light");
  EXPECT_STREQ(proms->GetSettings().sharpenFilter, "Unsharp 3x3 light");
  EXPECT_FLOAT_EQ(proms->GetSettings().sharpenStrength, 1.0f);
  EXPECT_EQ(ui->Text(ID_SHARPEN_STRENGTH), "1.0");
  EXPECT_TRUE(frame->GetStatusBar()->GetStatusText(0).Contains("Sharpen strength set to 1.0")) << frame->GetStatusBar()->GetStatusText(0);

  // A strength the user picks stays, 0.0 too; "None" at 0.0 is left alone.
  frame->SetStatus("");
  ui->Pick(ID_SHARPEN_STRENGTH, "0.0");
  EXPECT_FLOAT_EQ(proms->GetSettings().sharpenStrength, 0.0f);
  ui->Pick(ID_SHARPEN_ALGORITHM, "None");
  EXPECT_EQ(ui->Text(ID_SHARPEN_STRENGTH), "0.0");
  ui->Pick(ID_SHARPEN_STRENGTH, "1.5");
  // Here the strength is already 1.5, which is not zero, so the preset keeps it. The status
  // cleared above stays empty.
  ui->Pick(ID_SHARPEN_ALGORITHM, "Unsharp 5x5 medium");
  EXPECT_FLOAT_EQ(proms->GetSettings().sharpenStrength, 1.5f);
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "");
}

// Page 2 is the composite, and every per-layer control is disabled there. Pages 1 and 0 each show
// their own layer's values.
TEST_F(MainWindowTest, CompositePageDisablesLayerControlsSurfaceShowsItsOwnValues) {
  Open(kIni);
  ui->Pick(ID_CONTRAST, "+4");  // on Proms
  ui->SelectPage(2);
  const int layerControls[] = {ID_RED, ID_GREEN, ID_BLUE, ID_COLOUR_SET, ID_COLOUR_RESET,
                               ID_SHARPEN_ALGORITHM, ID_SHARPEN_STRENGTH, ID_NOISE_REDUCTION,
                               ID_SHOW_DISK_OUTLINE, ID_BLACKOUT_DISK, ID_CONTRAST, ID_GAMMA,
                               ID_CLEAR_DISK_CIRCLE, ID_ANIMATION_START, ID_CLEAR_ROI};
  for (int id : layerControls) EXPECT_FALSE(frame->FindWindow(id)->IsEnabled()) << id;
  const int alwaysOn[] = {ID_COLOUR_PRESETS, ID_ZOOM, ID_SHOW_EARTH, ID_SHOW_ALIGNMENT_REGION,
                          ID_CLEAR_ALIGNMENT_REGION, ID_SHOW_ROI, ID_SHOW_LOG, ID_RUN, ID_EQUIPMENT};
  for (int id : alwaysOn) EXPECT_TRUE(frame->FindWindow(id)->IsEnabled()) << id;

  ui->SelectPage(1);
  for (int id : layerControls) EXPECT_TRUE(frame->FindWindow(id)->IsEnabled()) << id;
  // Both layers took +2 from the INI, and the +4 picked earlier went only to the layer on page 0.
  EXPECT_EQ(ui->Text(ID_CONTRAST), "+2");  // the surface layer's own
  ui->SelectPage(0);
  EXPECT_EQ(ui->Text(ID_CONTRAST), "+4");
}

TEST_F(MainWindowTest, SwitchingTabsShowsEachLayersOwnTextsEvenWhenTheyAreNoItem) {
  Open(kIni);
  ui->Pick(ID_SHARPEN_ALGORITHM, "Unsharp 3x3 light");
  ui->Pick(ID_NOISE_REDUCTION, "Median 3x3");
  ui->Pick(ID_GAMMA, "0.5");
  // The surface layer holds names and a gamma that no list offers (presets
  // gone from Filters.xml, a gamma typed into the INI).
  LayerSettings& surface = ImageViewerTestAccess::Settings(*frame->GetViewer(1));
  strcpy(surface.sharpenFilter, "Gone sharpen");
  strcpy(surface.denoiseFilter, "Gone denoise");
  surface.gamma = 1.5f;
  surface.sharpenStrength = 0.3f;

  // The drop-downs show the layer's own texts even when no list item matches them, for example a
  // gamma of 1.5 in a list that ends at 1.0.
  ui->SelectPage(1);
  EXPECT_EQ(ui->Text(ID_SHARPEN_ALGORITHM), "Gone sharpen");
  EXPECT_EQ(ui->Text(ID_NOISE_REDUCTION), "Gone denoise");
  EXPECT_EQ(ui->Text(ID_GAMMA), "1.5");
  EXPECT_EQ(ui->Text(ID_SHARPEN_STRENGTH), "0.3");
  // Another control of the surface layer applies the surface layer's own texts.
  ui->Pick(ID_SHARPEN_STRENGTH, "1.0");
  ui->Pick(ID_CONTRAST, "+1");
  EXPECT_STREQ(frame->GetViewer(1)->GetSettings().sharpenFilter, "Gone sharpen");
  EXPECT_STREQ(frame->GetViewer(1)->GetSettings().denoiseFilter, "Gone denoise");
  EXPECT_FLOAT_EQ(frame->GetViewer(1)->GetSettings().gamma, 1.5f);

  ui->SelectPage(0);
  EXPECT_EQ(ui->Text(ID_SHARPEN_ALGORITHM), "Unsharp 3x3 light");
  EXPECT_EQ(ui->Text(ID_NOISE_REDUCTION), "Median 3x3");
  EXPECT_EQ(ui->Text(ID_GAMMA), "0.5");
  ui->SelectPage(1);
  EXPECT_EQ(ui->Text(ID_SHARPEN_ALGORITHM), "Gone sharpen");
  EXPECT_EQ(ui->Text(ID_SHARPEN_STRENGTH), "1.0");
}

TEST_F(MainWindowTest, ZoomBoxScalesThePanOffsets) {
  Open();
  ImageViewer* proms = frame->GetViewer(0);
  // Starts the first viewer at zoom 0.5 with a pan of (10, -21).
  proms->SetZoom(0.5f, 10, -21);
  // Going to 100% scales the pan by 1.0 / 0.5 = 2, which gives (20, -42).
  ui->Pick(ID_ZOOM, "100%");
  int x, y;
  proms->GetPan(x, y);
  EXPECT_EQ(x, 20);
  EXPECT_EQ(y, -42);
  EXPECT_FLOAT_EQ(proms->GetSettings().zoom, 1.0f);
  // Going from 100% to 75% scales by 0.75: 20 becomes 15, and -42 becomes -31.5, which is stored
  // as -31.
  ui->Pick(ID_ZOOM, "75%");
  proms->GetPan(x, y);
  EXPECT_EQ(x, 15);
  EXPECT_EQ(y, -31);  // truncated towards zero
  // Setting the zoom from code updates the zoom box's text to match.
  frame->ShowZoom(2.5f);
  EXPECT_EQ(ui->Text(ID_ZOOM), "250%");
}

// A real mouse click on the ROI tick box must both toggle the layer and leave the panel's scroll
// position where it was.
TEST_F(MainWindowTest, ClickingShowRoiWithTheMouseReachesTheLayerWithoutScrollingThePanel) {
  Open();
  wxCheckBox* box = ui->Control<wxCheckBox>(ID_SHOW_ROI);
  ui->ScrollTo(box);
  PumpEvents();
  // The scroll position is recorded after the box is brought into view, so it is the value the
  // click must not change.
  const int top = ui->PanelTop();
  wxUIActionSimulator sim;
  // The pointer is placed 8 pixels in from the box's left edge, at half its height, which lands on
  // the tick mark rather than on the label.
  sim.MouseMove(box->GetScreenRect().GetLeftTop() + wxPoint(8, box->GetSize().y / 2));
  PumpEvents();
  // The ROI starts shown, which is the default the first test checks, so the click has to turn it
  // off.
  ASSERT_TRUE(frame->GetCurrentViewer()->IsRoiShown());
  sim.MouseClick();
  PumpEvents(200);
  EXPECT_FALSE(box->GetValue());
  EXPECT_FALSE(frame->GetCurrentViewer()->IsRoiShown());
  EXPECT_EQ(ui->PanelTop(), top);
}

// The ids of every control of the side panel, top to bottom.
const int kSidePanelControls[] = {
    ID_RED, ID_GREEN, ID_BLUE, ID_COLOUR_SET, ID_COLOUR_RESET, ID_COLOUR_PRESETS, ID_SHARPEN_ALGORITHM,
    ID_SHARPEN_STRENGTH, ID_NOISE_REDUCTION, ID_SHOW_DISK_OUTLINE, ID_BLACKOUT_DISK, ID_CONTRAST, ID_GAMMA,
    ID_CLEAR_DISK_CIRCLE, ID_ZOOM, ID_SHOW_EARTH, ID_SHOW_ALIGNMENT_REGION, ID_SHOW_ALIGNMENT_POINTS,
    ID_CLEAR_ALIGNMENT_REGION, ID_SHOW_QUALITY_PLOT, ID_ANIMATION_START, ID_CLEAR_ROI, ID_SHOW_ROI};
// The operation links are checked against the frame's client area rather than against the side
// panel, because they stay put when the panel scrolls.
const int kOperationLinks[] = {ID_COPY_DISK_CIRCLE, ID_COMPOSE_LAYERS, ID_CLEAR_IMAGES, ID_PREFERENCES,
                               ID_SHOW_LOG, ID_AUTO_GUIDE, ID_USERS_MANUAL, ID_SAVE_QUALITY_CSV};

// The frame is sized to a 1366 by 768 screen, and every side-panel control must then lie inside
// the panel with nothing left to scroll.
TEST_F(MainWindowTest, TheWholeSidePanelFitsA1366By768ScreenWithoutScrolling) {
  const wxRect screen = wxDisplay(0u).GetClientArea();
  if (screen.width < 1366 || screen.height < 768) GTEST_SKIP() << "needs a screen of 1366 x 768";
  // The laptop screen itself, whatever the test display.
  Open();
  // The width is at most 1366 - 50 = 1316, and the height is 768 - 50 - 10 = 708.
  frame->SetSize(wxSize(std::min(frame->GetSize().x, 1366 - 50), 768 - 50 - 10));
  PumpEvents(200);
  EXPECT_LE(frame->GetScreenRect().GetRight(), 1366);
  EXPECT_LE(frame->GetScreenRect().GetBottom(), 768);
  // A virtual height no greater than the client height means the panel has nothing to scroll.
  EXPECT_LE(ui->Panel()->GetVirtualSize().y, ui->Panel()->GetClientSize().y);
  const wxRect panel = ui->Panel()->GetScreenRect();
  for (int id : kSidePanelControls) {
    const wxRect control = frame->FindWindow(id)->GetScreenRect();
    EXPECT_TRUE(panel.Contains(control)) << id << " at " << control.y << ".." << control.GetBottom()
                                         << ", panel " << panel.y << ".." << panel.GetBottom();
  }
  // The client rectangle in screen coordinates: the client-area origin offset is added to the
  // frame's screen position.
  const wxRect client(frame->GetClientAreaOrigin() + frame->GetScreenPosition(), frame->GetClientSize());
  for (int id : kOperationLinks) EXPECT_TRUE(client.Contains(frame->FindWindow(id)->GetScreenRect())) << id;
}

// At a height of 300 the panel must scroll, while the operation links keep the screen rectangles
// they had before scrolling.
TEST_F(MainWindowTest, OnASmallScreenThePanelScrollsAndTheOperationsLinksStayPut) {
  Open();
  ShrinkTo(300);
  // This precondition guards the rest of the test: without overflow there would be nothing to
  // scroll.
  ASSERT_GT(ui->Panel()->GetVirtualSize().y, ui->Panel()->GetClientSize().y);
  std::vector<wxRect> before;
  for (int id : kOperationLinks) before.push_back(frame->FindWindow(id)->GetScreenRect());
  ui->ScrollTo(ui->Control<wxCheckBox>(ID_SHOW_ROI));
  PumpEvents();
  // A top greater than 0 shows that the panel really moved before the links' positions are
  // compared.
  ASSERT_GT(ui->PanelTop(), 0);
  const wxRect client(frame->GetClientAreaOrigin() + frame->GetScreenPosition(), frame->GetClientSize());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(frame->FindWindow(kOperationLinks[i])->GetScreenRect(), before[i]) << kOperationLinks[i];
    EXPECT_TRUE(client.Contains(before[i])) << kOperationLinks[i];
  }
}

// Wheel clicks over the contrast drop-down must scroll the panel and leave both the list's value
// and the layer's contrast unchanged.
TEST_F(MainWindowTest, TheWheelOverADropDownScrollsThePanelAndLeavesTheSetting) {
  Open();
  ShrinkTo(300);
  DropDownList* contrast = ui->Control<DropDownList>(ID_CONTRAST);
  const wxString before = contrast->GetValue();
  // Over the text and over the arrow (where the toolkit's own drop-down
  // would step through its items).
  for (int x : {contrast->GetSize().x / 2, contrast->GetSize().x - 10}) {
    // Each round starts with the panel scrolled to the top, so a PanelTop greater than 0
    // afterwards can only come from this round's wheel clicks.
    ui->Panel()->Scroll(-1, 0);
    PumpEvents();
    wxUIActionSimulator sim;
    sim.MouseMove(contrast->GetScreenRect().GetLeftTop() + wxPoint(x, contrast->GetSize().y / 2));
    PumpEvents();
    // Real wheel clicks (button 5: down) from the X server, as a mouse sends them.
    ASSERT_EQ(system("xdotool click --repeat 3 --delay 50 5"), 0);
    PumpEvents(300);
    EXPECT_EQ(contrast->GetValue(), before) << x;
    // With no INI the layer's contrast is 0.0; any step through the list would have changed it.
    EXPECT_FLOAT_EQ(frame->GetCurrentViewer()->GetSettings().contrast, 0.0f) << x;
    EXPECT_GT(ui->PanelTop(), 0) << x;
  }
}

// The folder field is filled from the INI at start and written back into the INI when the window
// closes.
TEST_F(MainWindowTest, FolderFieldComesFromAndGoesToTheIni) {
  Open("\n[GENERAL]\nFolderToWatch=/data/captures\n");
  EXPECT_EQ(ui->Folder()->GetValue(), "/data/captures");
  // ChangeValue sends no change event, so only the write at close can carry the new folder into
  // the INI.
  ui->Folder()->ChangeValue("/data/tonight");
  frame->Destroy();
  // The pointer is cleared so that TearDown does not destroy the same window a second time.
  frame = nullptr;
  PumpEvents();
  EXPECT_NE(folder.Read("Quorvane.ini").find("FolderToWatch=/data/tonight\n"), std::string::npos);
}

// The alignment-points box is independent of the alignment-region box. Unticking the region hides
// only the region; ticking it again does not bring the points back.
TEST_F(MainWindowTest, ShowAlignmentPointsIsItsOwnTickBoxKeptInTheIni) {
  Open("\n[DISPLAY]\nShowAlignmentPoints=yes\n");
  ImageViewer* proms = frame->GetViewer(0);
  EXPECT_TRUE(ui->Control<wxCheckBox>(ID_SHOW_ALIGNMENT_POINTS)->GetValue());
  EXPECT_TRUE(proms->GetSettings().showAlignmentPoints);
  ui->Check(ID_SHOW_ALIGNMENT_REGION, false);
  EXPECT_TRUE(proms->GetSettings().showAlignmentPoints);
  EXPECT_FALSE(proms->IsAlignmentRegionShown());
  ui->Check(ID_SHOW_ALIGNMENT_POINTS, false);
  EXPECT_FALSE(proms->GetSettings().showAlignmentPoints);
  EXPECT_FALSE(proms->IsAlignmentRegionShown());
  ui->Check(ID_SHOW_ALIGNMENT_REGION, true);
  EXPECT_FALSE(proms->GetSettings().showAlignmentPoints);
  frame->Destroy();
  frame = nullptr;
  PumpEvents();
  // The last state, points off, is what the INI holds after the window is destroyed.
  EXPECT_NE(folder.Read("Quorvane.ini").find("ShowAlignmentPoints=no\n"), std::string::npos);
}
