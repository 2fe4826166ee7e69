// Auto-guiding in a real main window with the built-in simulated mount:
// synthetic images move with the mount (and with a drift of the sky); the
// wizard calibrates on them, guiding brings a drift back within the
// threshold.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/display.h>
#include <wx/hyperlink.h>
#include <wx/generic/hyperlink.h>
#include <wx/statusbr.h>
#include <wx/stattext.h>

#include <cmath>

#include "core/common/text.h"
#include "core/guiding/simulated_mount.h"
#include "core/settings/preferences.h"
#include "gui/app/my_frame.h"
#include "gui/canvas/canvas.h"
#include "gui/common/message.h"
#include "gui/guiding/auto_guide_dialog.h"
#include "gui/guiding/calibration_wizard.h"
#include "gui_test_support.h"
#include "support/indi_server.h"
#include "support/ser_writer.h"
#include "viewer_access.h"

namespace {

class Guiding : public WindowFixture {
 protected:
  void SetUp() override {
    OpenWindow("\n[GENERAL]\nClippedMarginWidth=0\nDebugLogLevel=1\n[AUTO-GUIDING]\nCalibrationOffset=30.0\n"
               "AdjustmentThreshold=3\nInterval=0.5\n");
  }
  void Click(wxWindow* window, int id) {
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(window->FindWindow(id));
    window->GetEventHandler()->ProcessEvent(event);
  }
  void ClickAutoGuide() {
    wxGenericHyperlinkCtrl* link = dynamic_cast<wxGenericHyperlinkCtrl*>(frame->FindWindow(ID_AUTO_GUIDE));
    wxHyperlinkEvent event(link, ID_AUTO_GUIDE, "");
    link->GetEventHandler()->ProcessEvent(event);
  }
  // A new capture as the camera sees it: the sun moved by the mount's slews
  // and by the drift, processed by the prominence layer.
  void Capture() {
    double dx = 0, dy = 0;
    if (mount) mount->ImageShift(dx, dy);
    sertest::Frame grey = sun.Render(int(std::lround(dx + driftX)), int(std::lround(dy + driftY)), 0, 8);
    wxImage image(kW, kH, false);
    for (size_t k = 0; k < grey.size(); ++k)
      image.GetData()[3 * k] = image.GetData()[3 * k + 1] = image.GetData()[3 * k + 2] = uint8_t(grey[k]);
    frame->GetViewerOfKind(LayerKind::Proms)->ProcessNewImage(image, frame->GetPreferences(), InputFile());
  }
  // The guiding window with the simulator connected (the picture moving a
  // pixel per arc-second along x), a capture, and the calibration wizard
  // opened; nullptr (and a failure) when any of it did not happen.
  CalibrationWizardDialog* OpenWizard(AutoGuideDialog** dialog) {
    ClickAutoGuide();
    *dialog = frame->GetAutoGuideDialog();
    if (!*dialog) {
      ADD_FAILURE() << "no guiding window";
      return nullptr;
    }
    Click(*dialog, ID_GUIDE_CONNECT);
    if (!(*dialog)->IsConnected()) {
      ADD_FAILURE() << "the simulator did not connect";
      return nullptr;
    }
    mount = dynamic_cast<SimulatedMount*>((*dialog)->GetMount().get());
    mount->LinkImage(1.0, 0.0);
    Capture();
    Click(*dialog, ID_GUIDE_CALIBRATE);
    return (*dialog)->GetWizard();
  }
  bool Logged(const std::string& text) { return folder.Read("Quorvane.log").find(text) != std::string::npos; }
  // The match runs on a worker thread: waits until its result is handled.
  void WaitForMatch(AutoGuideDialog* dialog) {
    for (int i = 0; i < 400 && dialog->IsMatching(); ++i) PumpEvents(5);
    ASSERT_FALSE(dialog->IsMatching());
  }

  static constexpr int kW = 320, kH = 240;
  sertest::SyntheticSun sun{kW, kH, 3};
  SimulatedMount* mount = nullptr;
  double driftX = 0, driftY = 0;
};

}  // namespace

TEST_F(Guiding, CalibrateOnTheSimulatorThenGuideADriftBack) {
  // The dialog opens, and the mount connects, before "Run".
  const size_t shown = messages.size();
  ClickAutoGuide();
  EXPECT_EQ(messages.size(), shown);
  AutoGuideDialog* dialog = frame->GetAutoGuideDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->GetStateText(), "Not Connected");
  Click(dialog, ID_GUIDE_CALIBRATE);
  EXPECT_EQ(messages.back(), "Please connect to your mount first!");

  Click(dialog, ID_GUIDE_CONNECT);
  ASSERT_TRUE(dialog->IsConnected());
  frame->ToggleRunning();
  EXPECT_EQ(dialog->GetStateText(), "Connected");
  EXPECT_EQ(dialog->GetRaText(), "12:00:00.0");
  EXPECT_EQ(dialog->GetDecText(), "20:00:00.0");
  mount = dynamic_cast<SimulatedMount*>(dialog->GetMount().get());
  ASSERT_NE(mount, nullptr);
  mount->LinkImage(1.0, 0.0);  // 1 arc-second a pixel, north up
  Click(dialog, ID_GUIDE_START);
  EXPECT_EQ(messages.back(), "Please run a calibration first.");

  // The wizard, on images that move with the mount.
  ImageViewer* proms = frame->GetViewerOfKind(LayerKind::Proms);
  ImageViewerTestAccess::Alignment(*proms) = {100, 70, 60, 50};
  Capture();
  Click(dialog, ID_GUIDE_CALIBRATE);
  CalibrationWizardDialog* wizard = dialog->GetWizard();
  ASSERT_NE(wizard, nullptr);
  for (int step = 1; step <= 6; ++step) {
    EXPECT_TRUE(wizard->GetNextButton(step)->IsEnabled()) << step;
    if (step == 4 || step == 6) Capture();  // the user stacks a new video between steps
    Click(wizard, ID_WIZARD_STEP1 + step - 1);
    EXPECT_FALSE(wizard->GetNextButton(step)->IsEnabled()) << step;
  }
  EXPECT_EQ(wizard->GetStatus(4), "Image offset in RA: dx=28, dy=0");  // 30" x cos(20 degrees)
  EXPECT_EQ(wizard->GetStatus(6), "Image offset in declination: dx=0, dy=30");
  EXPECT_TRUE(Logged("RA: 14.0000 0.0000 pixels per second of time"));  // 28 pixels for 2 seconds
  EXPECT_TRUE(Logged("Dec: 0.0000 1.0000 pixels per arc-second"));
  Click(wizard, wxID_OK);
  PumpEvents();
  EXPECT_EQ(dialog->GetWizard(), nullptr);
  ASSERT_TRUE(dialog->IsCalibrated());
  EXPECT_EQ(dialog->GetStateText(), "Calibrated");

  EXPECT_NEAR(frame->GetPreferences().CalibrationRAX, 14.0, 1e-6);  // kept for the next start
  EXPECT_NEAR(frame->GetPreferences().CalibrationDecY, 1.0, 1e-6);

  // Back at the start position (the wizard's return slew), guiding on; the
  // picture shown when "Start" is pressed is not the reference, the next
  // capture is.
  while (mount->IsSlewing()) wxMilliSleep(5);
  driftX = 20;
  Capture();
  Click(dialog, ID_GUIDE_START);
  EXPECT_EQ(dialog->GetStateText(), "Guiding");
  EXPECT_FALSE(dialog->HasReference());
  driftX = 0;
  Capture();
  ASSERT_TRUE(dialog->HasReference());
  EXPECT_FALSE(dialog->IsMatching());
  // The sky drifts by 8 pixels east and 5 south: the next frame makes a correction.
  driftX = 8;
  driftY = 5;
  Capture();
  WaitForMatch(dialog);
  EXPECT_TRUE(Logged("Offset > threshold of 3 pixels, so correction will be made."));
  EXPECT_TRUE(Logged("Guide frame offset: dx=8, dy=5"));
  while (mount->IsSlewing()) wxMilliSleep(5);
  double dx = 0, dy = 0;
  mount->ImageShift(dx, dy);
  EXPECT_LE(std::hypot(dx + driftX, dy + driftY), 3.0) << dx << " " << dy;
  // A frame within the threshold makes none.
  const size_t corrections = folder.Read("Quorvane.log").find("so correction will be made");
  Capture();
  WaitForMatch(dialog);
  EXPECT_EQ(folder.Read("Quorvane.log").rfind("so correction will be made"), corrections);

  Click(dialog, ID_GUIDE_START);  // Stop
  EXPECT_EQ(dialog->GetStateText(), "Calibrated");
  Click(dialog, ID_GUIDE_CONNECT);  // Disconnect
  EXPECT_EQ(dialog->GetStateText(), "Not Connected");
  EXPECT_FALSE(dialog->IsCalibrated());
  dialog->Close();
  PumpEvents();
  EXPECT_EQ(frame->GetAutoGuideDialog(), nullptr);
}

TEST_F(Guiding, TheWizardRefusesDoneBeforeItsLastStepAndClosingIsCancel) {
  ClickAutoGuide();
  AutoGuideDialog* dialog = frame->GetAutoGuideDialog();
  Click(dialog, ID_GUIDE_CONNECT);
  Click(dialog, ID_GUIDE_CALIBRATE);
  CalibrationWizardDialog* wizard = dialog->GetWizard();
  ASSERT_NE(wizard, nullptr);
  Click(wizard, wxID_OK);
  EXPECT_EQ(messages.back(), "Calibration is not complete. Please complete it or press Cancel.");
  EXPECT_EQ(dialog->GetWizard(), wizard);
  wizard->Close();
  PumpEvents();
  EXPECT_EQ(dialog->GetWizard(), nullptr);
  EXPECT_FALSE(dialog->IsCalibrated());
  EXPECT_TRUE(Logged("Unable to calibrate"));
  EXPECT_TRUE(dialog->FindWindow(ID_GUIDE_CALIBRATE)->IsEnabled());
  // An unknown driver: not connected, with the reason in the log.
  dialog->SetDriver("no such mount");
  Click(dialog, ID_GUIDE_CONNECT);
  EXPECT_FALSE(dialog->IsConnected());  // the first click disconnected
  Click(dialog, ID_GUIDE_CONNECT);
  EXPECT_FALSE(dialog->IsConnected());
  EXPECT_TRUE(Logged("Unable to connect!"));
  EXPECT_TRUE(Logged("Unknown mount 'no such mount'"));
}

TEST_F(Guiding, TheDialogDrivesARealIndiMountAndSurvivesItsServerGoing) {
  IndiServer server;
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  frame->ToggleRunning();
  ClickAutoGuide();
  AutoGuideDialog* dialog = frame->GetAutoGuideDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->SetDriver(server.Driver());
  Click(dialog, ID_GUIDE_CONNECT);
  ASSERT_TRUE(dialog->IsConnected()) << folder.Read("Quorvane.log");
  EXPECT_EQ(dialog->GetStateText(), "Connected");
  double ra = 0, dec = 0;
  ASSERT_TRUE(dialog->GetMount()->ReadPosition(ra, dec));
  // Away from the pole the simulator starts at.
  ASSERT_TRUE(dialog->GetMount()->SlewAndWait(ra, 20.0)) << dialog->GetMount()->ErrorText();
  ASSERT_TRUE(dialog->GetMount()->ReadPosition(ra, dec));
  // Nudges by the step (CalibrationOffset, 30 arc-seconds): north, then, once
  // there, west by 2 seconds of time. Each is relative to the position read when pressed.
  auto settle = [&](double& r, double& d, double wantRa, double wantDec) {
    for (int i = 0; i < 400; ++i) {
      PumpEvents(50);
      ASSERT_TRUE(dialog->GetMount()->ReadPosition(r, d));
      if (std::fabs(r - wantRa) < 1 / 3600.0 && std::fabs(d - wantDec) < 10 / 3600.0) return;
    }
  };
  double ra2 = 0, dec2 = 0;
  Click(dialog, ID_GUIDE_NORTH);
  settle(ra2, dec2, ra, dec + 30 / 3600.0);
  EXPECT_NEAR((dec2 - dec) * 3600, 30, 10);
  Click(dialog, ID_GUIDE_WEST);
  double ra3 = 0, dec3 = 0;
  settle(ra3, dec3, ra2 + 2 / 3600.0, dec2);
  EXPECT_NEAR((ra3 - ra2) * 3600, 2, 0.7);
  // The server goes away: the next position refresh says so, and the program goes on.
  server.Kill();
  for (int i = 0; i < 200 && dialog->IsConnected(); ++i) PumpEvents(50);
  EXPECT_FALSE(dialog->IsConnected());
  EXPECT_EQ(dialog->GetStateText(), "Not Connected");
  EXPECT_TRUE(Logged("Lost the mount"));
}

TEST_F(Guiding, AShortCalibrationIsRefusedAndTheWizardStaysOnItsStep) {
  // No alignment region: the picture never seems to move.
  AutoGuideDialog* dialog = nullptr;
  CalibrationWizardDialog* wizard = OpenWizard(&dialog);
  ASSERT_NE(wizard, nullptr);
  for (int step = 1; step <= 4; ++step) {
    if (step == 4) Capture();
    Click(wizard, ID_WIZARD_STEP1 + step - 1);
  }
  EXPECT_NE(wizard->GetStatus(4).Find("The RA slew moved the picture by only 0.0 pixels"), wxNOT_FOUND)
      << wizard->GetStatus(4);
  EXPECT_TRUE(wizard->GetNextButton(4)->IsEnabled());  // another try
  EXPECT_FALSE(wizard->GetNextButton(5)->IsEnabled());
  EXPECT_NE(frame->GetStatusBar()->GetStatusText(0).Find("moved the picture by only"), wxNOT_FOUND);
  Click(wizard, wxID_OK);
  EXPECT_EQ(messages.back(), "Calibration is not complete. Please complete it or press Cancel.");
  wizard->Close();
  PumpEvents();
  EXPECT_FALSE(dialog->IsCalibrated());
  EXPECT_EQ(dialog->GetStateText(), "Connected");
  EXPECT_EQ(frame->GetPreferences().CalibrationRAX, 0.0);  // nothing kept
}

TEST_F(Guiding, AStoredCalibrationGuidesAndLostDetailStopsGuiding) {
  // As after a restart: the mount and the calibration come from the settings.
  Preferences& p = frame->GetPreferences();
  CopyText(p.Mount, kSimulatorDriver);
  p.CalibrationRAX = 14.0;
  p.CalibrationDecY = 1.0;
  ClickAutoGuide();
  AutoGuideDialog* dialog = frame->GetAutoGuideDialog();
  Click(dialog, ID_GUIDE_CONNECT);
  ASSERT_TRUE(dialog->IsConnected());
  EXPECT_EQ(dialog->GetStateText(), "Calibrated");
  mount = dynamic_cast<SimulatedMount*>(dialog->GetMount().get());
  mount->LinkImage(1.0, 0.0);
  ImageViewerTestAccess::Alignment(*frame->GetViewerOfKind(LayerKind::Proms)) = {100, 70, 60, 50};
  frame->ToggleRunning();
  Click(dialog, ID_GUIDE_START);
  Capture();  // the reference
  driftX = 2;
  Capture();
  WaitForMatch(dialog);
  EXPECT_TRUE(dialog->IsGuiding());
  // The Sun leaves the picture: guiding stops, in red, and says why.
  driftX = 2 * kW;
  const size_t shown = messages.size();
  const int notices = frame->GetNoticeCount();
  Capture();
  WaitForMatch(dialog);
  EXPECT_FALSE(dialog->IsGuiding());
  EXPECT_EQ(dialog->GetStateText(), "Guiding stopped");
  EXPECT_EQ(messages.size(), shown);  // a notice, never a box
  EXPECT_EQ(frame->GetNoticeCount(), notices + 1);
  const wxString status = frame->GetStatusBar()->GetStatusText(0);
  EXPECT_NE(status.Find("no longer looks like its reference"), wxNOT_FOUND) << status;
  EXPECT_FALSE(Logged("so correction will be made"));  // no slew on it
}

// A slew the mount refuses is shown as failed, in red, with the mount's
// reason, and the step can be tried again.
TEST_F(Guiding, ASlewTheMountRefusesIsShownAsFailed) {
  ClickAutoGuide();
  AutoGuideDialog* dialog = frame->GetAutoGuideDialog();
  Click(dialog, ID_GUIDE_CONNECT);
  mount = dynamic_cast<SimulatedMount*>(dialog->GetMount().get());
  ASSERT_NE(mount, nullptr);
  mount->LinkImage(1.0, 0.0);
  ImageViewerTestAccess::Alignment(*frame->GetViewerOfKind(LayerKind::Proms)) = {100, 70, 60, 50};
  Capture();
  Click(dialog, ID_GUIDE_CALIBRATE);
  CalibrationWizardDialog* wizard = dialog->GetWizard();
  ASSERT_NE(wizard, nullptr);
  Click(wizard, ID_WIZARD_STEP1);
  Click(wizard, ID_WIZARD_STEP2);
  mount->RefuseSlews("The mount is parked");
  Click(wizard, ID_WIZARD_STEP3);
  EXPECT_EQ(wizard->GetStatus(3), "The slew in RA failed: The mount is parked");
  const wxColour red = wizard->GetStatusColour(3);
  EXPECT_GT(red.Red(), 150);
  EXPECT_LT(red.Green(), 60);
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "The slew in RA failed: The mount is parked");
  EXPECT_TRUE(wizard->GetNextButton(3)->IsEnabled());  // another try
  EXPECT_FALSE(wizard->GetNextButton(4)->IsEnabled());
  mount->RefuseSlews("");
  Click(wizard, ID_WIZARD_STEP3);
  EXPECT_EQ(wizard->GetStatus(3), "Finished slewing in RA");
  wizard->Close();
  PumpEvents();
}

// On a 1366 x 768 laptop screen the wizard stands beside the picture, wholly
// on the screen, and stays on it when a refused step's longer text makes it
// taller.
TEST_F(Guiding, TheWizardStandsBesideThePictureOnA1366By768Screen) {
  const wxRect screen = wxDisplay(0u).GetClientArea();
  if (screen.width < 1366 || screen.height < 768) GTEST_SKIP() << "needs a screen of 1366 x 768";
  frame->SetSize(wxSize(std::min(frame->GetSize().x, 1366 - 50), 768 - 50 - 10));
  PumpEvents(200);
  const wxRect laptop = wxRect(0, 0, 1366, 768).Intersect(screen);
  const wxRect picture = frame->FindWindowByName("notebook")->GetScreenRect();
  EXPECT_GT(picture.width, 500);
  AutoGuideDialog* dialog = nullptr;
  CalibrationWizardDialog* wizard = OpenWizard(&dialog);
  ASSERT_NE(wizard, nullptr);
  PumpEvents(200);
  for (int step = 1; step <= 5; ++step) {
    const wxRect window = wizard->GetScreenRect();
    EXPECT_FALSE(window.Intersects(picture)) << "after step " << step - 1 << ": wizard at " << window.x << ","
                                             << window.y << " " << window.width << "x" << window.height
                                             << ", picture right edge " << picture.GetRight();
    EXPECT_TRUE(laptop.Contains(window)) << "after step " << step - 1;
    if (step == 5) break;
    if (step == 4) Capture();  // nothing moved: the step is refused with a long text
    Click(wizard, ID_WIZARD_STEP1 + step - 1);
    PumpEvents(100);
  }
  EXPECT_NE(wizard->GetStatus(4).Find("moved the picture by only"), wxNOT_FOUND);
  // The refusal, wrapped to the narrow window, shows every line.
  wxStaticText* status = wizard->GetStatusControl(4);
  const int lines = int(status->GetLabel().Freq('\n')) + 1;
  EXPECT_GE(lines, 3);
  EXPECT_GE(status->GetSize().y, lines * status->GetCharHeight());
  wizard->Close();
  PumpEvents();
}
