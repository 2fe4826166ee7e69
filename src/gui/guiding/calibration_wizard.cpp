/*
 * Runs a six-step calibration in which each step's "Next" button does that step's work and then
 * enables the following step's button. The steps fill shared state in order. Step 2 captures
 * reference_. Step 3 records start_ and raSlew_. Step 4 records raDx_ and raDy_. Step 5 records
 * decSlew_. Step 6 builds calibration_ and sets complete_. A failed step goes through Refuse,
 * which keeps that step's button enabled for another try. "Done" hands calibration_ to the
 * auto-guide dialog through WizardEnded; "Cancel" and the close box hand it null. Each path then
 * destroys the dialog.
 */
#include "gui/guiding/calibration_wizard.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/gbsizer.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdarg>

#include "core/common/report.h"
#include "core/common/text.h"
#include "core/guiding/telescope_mount.h"
#include "core/settings/preferences.h"
#include "gui/canvas/canvas.h"
#include "gui/common/log.h"
#include "gui/common/message.h"
#include "gui/common/placement.h"
#include "gui/common/style.h"
#include "gui/guiding/auto_guide_dialog.h"
#include "gui/guiding/guide_host.h"

// All six "Next" buttons route to OnStep, which dispatches on the button id, and the close box
// ends the wizard the same way "Cancel" does.
wxBEGIN_EVENT_TABLE(CalibrationWizardDialog, wxDialog)
  EVT_BUTTON(ID_WIZARD_STEP1, CalibrationWizardDialog::OnStep)
  EVT_BUTTON(ID_WIZARD_STEP2, CalibrationWizardDialog::OnStep)
  EVT_BUTTON(ID_WIZARD_STEP3, CalibrationWizardDialog::OnStep)
  EVT_BUTTON(ID_WIZARD_STEP4, CalibrationWizardDialog::OnStep)
  EVT_BUTTON(ID_WIZARD_STEP5, CalibrationWizardDialog::OnStep)
  EVT_BUTTON(ID_WIZARD_STEP6, CalibrationWizardDialog::OnStep)
  EVT_BUTTON(ID_WIZARD_START_OVER, CalibrationWizardDialog::OnStartOver)
  EVT_BUTTON(wxID_OK, CalibrationWizardDialog::OnDone)
  EVT_BUTTON(wxID_CANCEL, CalibrationWizardDialog::OnCancel)
  EVT_CLOSE(CalibrationWizardDialog::OnClose)
wxEND_EVENT_TABLE()

namespace {

// These are status backgrounds: kWorking while a slew or alignment runs, kFinished when a step
// succeeds, and kFailed as set by Refuse.
const wxColour kWorking(230, 74, 0);
const wxColour kFinished(71, 156, 56);
const wxColour kFailed(200, 0, 0);

// The array is indexed by step minus one, and each text is wrapped to textWidth in the
// constructor.
const char* const kInstructions[6] = {
    "Center the prom, make sure tracking is on, then press Next",
    "Define an alignment region, stack a video, the press Next",
    "The scope will be slewed twice and you will need to capture and process a video file each time.\n"
    "Press next when ready to slew in RA.",
    "Capture and stack a video file, then press Next",
    "Press Next when ready to slew in Declination",
    "Capture and stack a video file, then press Next",
};

}  // namespace

// Each step takes two grid rows: row 2i holds the "Step n" label and the instructions, and row
// 2i+1 holds the "Next" button and, from step 3 on, the status text. For example, step 3 (i = 2)
// puts status_[0] at row 5, column 2.
CalibrationWizardDialog::CalibrationWizardDialog(AutoGuideDialog* parent, std::shared_ptr<TelescopeMount> mount)
    : wxDialog(parent, wxID_ANY, "Autoguiding calibration wizard", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxCLOSE_BOX),
      guide_(parent),
      mount_(std::move(mount)) {
  SetBackgroundColour(kPanelBackground);
  SetForegroundColour(*wxWHITE);
  wxGridBagSizer* grid = new wxGridBagSizer(0, 0);
  const wxFont stepFont = CourierNew(14, wxFONTWEIGHT_BOLD);
  // Narrow enough to stand beside the picture on a small screen: the status
  // texts as wide as the longest one a step shows when it succeeds, the
  // instructions wrapped to the "Next" button and status together.
  const int statusWidth = GetTextExtent("Image offset in declination: dx=-000, dy=-000").x + 4;
  // The buttons are made before the loop because textWidth needs the width of a "Next" button.
  for (int i = 0; i < 6; ++i) next_[i] = new wxButton(this, ID_WIZARD_STEP1 + i, "Next");
  const int textWidth = next_[0]->GetBestSize().x + 4 + statusWidth;
  for (int i = 0; i < 6; ++i) {
    wxStaticText* step = new wxStaticText(this, wxID_ANY, wxString::Format("Step %d", i + 1));
    step->SetFont(stepFont);
    // GTK measures the label in its own font only once shown: the window
    // is fitted (and placed) by its size in the step font from the start.
    step->SetMinSize(step->GetTextExtent(step->GetLabel()));
    step->SetForegroundColour(*wxWHITE);
    grid->Add(step, wxGBPosition(2 * i, 0), wxDefaultSpan, wxALL, 2);
    wxStaticText* text = new wxStaticText(this, wxID_ANY, kInstructions[i]);
    text->SetForegroundColour(*wxWHITE);
    text->Wrap(textWidth);
    grid->Add(text, wxGBPosition(2 * i, 1), wxGBSpan(1, 2), wxALL, 2);
    // Only step 1 can be pressed at first, and each step enables the next one.
    next_[i]->Enable(i == 0);
    grid->Add(next_[i], wxGBPosition(2 * i + 1, 1), wxDefaultSpan, wxALL | wxALIGN_CENTER_VERTICAL, 2);
    if (i >= 2) {
      // wxST_NO_AUTORESIZE holds the status at statusWidth, so new labels never widen the grid;
      // only Refuse grows its height.
      status_[i - 2] = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxSize(statusWidth, -1),
                                        wxST_NO_AUTORESIZE);
      status_[i - 2]->SetForegroundColour(*wxWHITE);
      grid->Add(status_[i - 2], wxGBPosition(2 * i + 1, 2), wxDefaultSpan, wxALL | wxEXPAND, 2);
    }
  }
  wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
  for (const auto& b : {std::make_pair(int(ID_WIZARD_START_OVER), "Start over"), std::make_pair(int(wxID_OK), "Done"),
                        std::make_pair(int(wxID_CANCEL), "Cancel")}) {
    buttons->Add(new wxButton(this, b.first, b.second), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  }
  // Row 12 is the first row after the six step pairs, which use rows 0 to 11.
  grid->Add(buttons, wxGBPosition(12, 1), wxGBSpan(1, 2), wxALL | wxALIGN_RIGHT, 5);
  SetSizerAndFit(grid);
  PlaceBesidePicture(this, guide_->GetHost().GetPictureArea());
}

// The text as said, without the line breaks a long one is wrapped at.
wxString CalibrationWizardDialog::GetStatus(int step) const {
  // status_ holds steps 3 to 6, so step 3 maps to status_[0] and step 6 to status_[3]; steps 1 and
  // 2 have no status and must not be passed here.
  wxString text = status_[step - 3]->GetLabel();
  text.Replace("\n", " ");
  return text;
}
// This reads the background colour that SetStatus set, so it tells working, finished and failed
// apart.
wxColour CalibrationWizardDialog::GetStatusColour(int step) const { return status_[step - 3]->GetBackgroundColour(); }

// The offset is read at each call, so Step3 and Step5 each use the preference value current at
// their own press; raSlew_ and decSlew_ record what each slew actually asked for.
double CalibrationWizardDialog::Offset() const { return guide_->GetHost().GetPreferences().CalibrationOffset; }

void CalibrationWizardDialog::Log(const char* format, ...) const {
  // Progress messages appear only at debug level 1 or above, while errors in Step3 and Refuse go
  // to the host log directly.
  if (guide_->GetHost().GetPreferences().DebugLogLevel < 1) return;
  va_list args;
  va_start(args, format);
  const std::string text = FormatV(format, args);
  va_end(args);
  // The text is passed through "%s" because it is already formatted, so a '%' inside it is not
  // read as a format directive.
  guide_->GetHost().Log().Log(0, "%s", text.c_str());
}

void CalibrationWizardDialog::SetStatus(int step, const wxString& text, const wxColour& colour) {
  wxStaticText* status = status_[step - 3];
  status->SetBackgroundColour(colour);
  status->SetLabel(text);
  // Refresh and Update repaint at once because the step then blocks the GUI thread in SlewAndWait;
  // without them a "Slewing..." text would only appear after the slew.
  status->Refresh();
  status->Update();
}

// The auto-guide dialog may have let go of the mount (disconnected) since
// the wizard began: then no step that moves or reads it goes on.
bool CalibrationWizardDialog::MountReady() {
  // A null mount is refused just like a disconnected one.
  if (mount_ && mount_->IsConnected()) return true;
  ShowMessage("Please connect to your mount first!");
  return false;
}

void CalibrationWizardDialog::OnStep(wxCommandEvent& event) {
  switch (event.GetId()) {
    case ID_WIZARD_STEP1: Step1(); break;
    case ID_WIZARD_STEP2: Step2(); break;
    case ID_WIZARD_STEP3: Step3(); break;
    case ID_WIZARD_STEP4: Step4(); break;
    case ID_WIZARD_STEP5: Step5(); break;
    case ID_WIZARD_STEP6: Step6(); break;
    default: break;
  }
}

void CalibrationWizardDialog::Step1() {
  next_[0]->Enable(false);
  next_[1]->Enable(true);
}

void CalibrationWizardDialog::Step2() {
  next_[1]->Enable(false);
  // With no viewer or no valid processed image, reference_ keeps whatever it held before, and step
  // 3 is still enabled.
  ImageRegion region{0, 0, 0, 0};
  if (ImageViewer* viewer = guide_->GetHost().GetCurrentViewer()) {
    viewer->GetAlignmentRegion(region);
    const wxImage& image = viewer->GetProcessedImage();
    if (image.IsOk()) reference_.Capture(image.GetData(), image.GetWidth(), image.GetHeight(), region);
  }
  next_[2]->Enable(true);
}

void CalibrationWizardDialog::Step3() {
  if (!MountReady()) return;
  next_[2]->Enable(false);
  wxBusyCursor busy;
  // If the position cannot be read, the button is re-enabled, no status is set, and started_ stays
  // as it was.
  if (!mount_->ReadPosition(start_.raHours, start_.decDegrees)) {
    guide_->GetHost().Log().Log(0, "Unable to read the mount's position: %s", mount_->ErrorText().c_str());
    next_[2]->Enable(true);
    return;
  }
  // From here on, OnStartOver slews back to start_.
  started_ = true;
  Log("Beginning autoguiding calibration. Starting from %s, %s", PositionText(start_.raHours).c_str(),
      PositionText(start_.decDegrees).c_str());
  const double offset = Offset();
  // raSlew_ is signed seconds of time between the start and the target, and it later divides the
  // measured RA shift.
  const double target = CalibrationRaTarget(start_.raHours, offset);
  raSlew_ = RaSecondsBetween(start_.raHours, target);
  const wxString slewing = wxString::Format("Slewing by %.1f arc-seconds in RA...", offset);
  SetStatus(3, slewing, kWorking);
  Log("%s", static_cast<const char*>(slewing.utf8_str()));
  Log("Slewing in RA to %s,%s", PositionText(target).c_str(), PositionText(start_.decDegrees).c_str());
  // SlewAndWait blocks the GUI thread under the busy cursor until the mount arrives or fails.
  if (!mount_->SlewAndWait(target, start_.decDegrees)) {
    // On failure started_ stays true, so "Start over" still returns the mount to start_.
    Refuse(3, "The slew in RA failed: " + mount_->ErrorText());
    return;
  }
  SetStatus(3, "Finished slewing in RA", kFinished);
  next_[3]->Enable(true);
}

// A step that did not succeed: its status text in red with the reason, the
// log and the main window's status line say why, and its "Next" button
// stays for another try.
void CalibrationWizardDialog::Refuse(int step, const std::string& why) {
  guide_->GetHost().Log().Log(0, "%s", why.c_str());
  SetStatus(step, FromText(why.c_str()), kFailed);
  // Wrapped to the status's width, every line of it shown.
  wxStaticText* status = status_[step - 3];
  // The failure text is wrapped to the fixed width and measured with a client DC in the control's
  // font, plus 4 pixels. The minimum height never shrinks below the current height, and then
  // Layout and Fit grow the dialog to show every line.
  status->Wrap(status->GetSize().GetWidth());
  wxClientDC dc(status);
  dc.SetFont(status->GetFont());
  const int height = dc.GetMultiLineTextExtent(status->GetLabel()).GetHeight() + 4;
  status->SetMinSize(wxSize(status->GetSize().GetWidth(), std::max(height, status->GetSize().GetHeight())));
  guide_->GetHost().SetStatus(FromText(why.c_str()));
  // A step's own button is next_[step - 1], so a refusal in step 4 re-enables next_[3].
  next_[step - 1]->Enable(true);
  Layout();
  Fit();
  KeepOnScreen(this);  // the longer text may have pushed its bottom off the screen
}

// With no viewer or no valid image, the shift is (0, 0) and the result is true; otherwise
// reference_.Match measures the current image against the patch captured in step 2.
bool CalibrationWizardDialog::MeasureShift(int& dx, int& dy) {
  dx = dy = 0;
  ImageViewer* viewer = guide_->GetHost().GetCurrentViewer();
  if (!viewer || !viewer->GetProcessedImage().IsOk()) return true;
  const wxImage& image = viewer->GetProcessedImage();
  return reference_.Match(image.GetData(), image.GetWidth(), image.GetHeight(), dx, dy,
                          guide_->GetHost().Log());
}

void CalibrationWizardDialog::Step4() {
  next_[3]->Enable(false);
  wxBusyCursor busy;
  SetStatus(4, "Aligning frame...", kWorking);
  int dx = 0, dy = 0;
  MeasureShift(dx, dy);
  Log("Aligned first frame. Image offset after RA slew: dx=%d, dy=%d", dx, dy);
  std::string why;
  // A rejected shift leaves raDx_ and raDy_ as they were and lets step 4 be pressed again.
  if (!CalibrationShiftUsable("RA", dx, dy, why)) {
    Refuse(4, why);
    return;
  }
  raDx_ = dx;
  raDy_ = dy;
  // For example, a shift of dx = 30 after raSlew_ = 20 s logs 1.5000 pixels per second of time.
  Log("RA: %.4f %.4f pixels per second of time", dx / raSlew_, dy / raSlew_);
  SetStatus(4, wxString::Format("Image offset in RA: dx=%d, dy=%d", dx, dy), kFinished);
  next_[4]->Enable(true);
}

void CalibrationWizardDialog::Step5() {
  if (!MountReady()) return;
  next_[4]->Enable(false);
  wxBusyCursor busy;
  const double offset = Offset();
  // The slew keeps start_.raHours rather than the RA target, so the mount returns to its starting
  // RA. The second shift, measured against the same reference, is then purely the declination
  // move.
  const double target = CalibrationDecTarget(start_.decDegrees, offset);
  // Degrees are converted to signed arc-seconds; a target 0.01° above the start gives decSlew_ =
  // 36.
  decSlew_ = (target - start_.decDegrees) * 3600.0;
  const wxString slewing = wxString::Format("Slewing by %.1f arc-seconds in declination...", offset);
  SetStatus(5, slewing, kWorking);
  Log("%s", static_cast<const char*>(slewing.utf8_str()));
  Log("Slewing in DEC to %s,%s", PositionText(start_.raHours).c_str(), PositionText(target).c_str());
  if (!mount_->SlewAndWait(start_.raHours, target)) {
    Refuse(5, "The slew in declination failed: " + mount_->ErrorText());
    return;
  }
  SetStatus(5, "Finished slewing in declination.", kFinished);
  next_[5]->Enable(true);
}

void CalibrationWizardDialog::Step6() {
  next_[5]->Enable(false);
  wxBusyCursor busy;
  SetStatus(6, "Aligning frame...", kWorking);
  int dx = 0, dy = 0;
  MeasureShift(dx, dy);
  Log("Aligned second frame. Image offset after Dec slew: dx=%d, dy=%d", dx, dy);
  Calibration calibration;
  std::string why;
  // The result goes into a local first, so a refusal leaves calibration_ and complete_ untouched.
  if (!MakeCalibration(raSlew_, decSlew_, raDx_, raDy_, dx, dy, calibration, why)) {
    Refuse(6, why);
    return;
  }
  calibration_ = calibration;
  Log("Dec: %.4f %.4f pixels per arc-second", calibration_.decX, calibration_.decY);
  SetStatus(6, wxString::Format("Image offset in declination: dx=%d, dy=%d", dx, dy), kFinished);
  Log("Slewing back to %s,%s", PositionText(start_.raHours).c_str(), PositionText(start_.decDegrees).c_str());
  // The return slew is started but not waited for, and complete_ is set whether or not the mount
  // is connected.
  if (mount_ && mount_->IsConnected()) mount_->SlewAsync(start_.raHours, start_.decDegrees);
  complete_ = true;
}

void CalibrationWizardDialog::OnStartOver(wxCommandEvent&) {
  Log("Staring calibration over");
  // Back to where the calibration began; before step 3 there is no such
  // place, and the mount is left where it is.
  if (started_ && mount_ && mount_->IsConnected()) mount_->SlewAsync(start_.raHours, start_.decDegrees);
  // Button states return to the opening state, with only step 1 enabled.
  for (int i = 0; i < 6; ++i) next_[i]->Enable(i == 0);
  complete_ = false;
  started_ = false;
  start_ = SkyPosition();
  calibration_ = Calibration();
  raDx_ = raDy_ = 0;
  raSlew_ = decSlew_ = 0;
  // The reference is cleared, so step 2 must capture a new patch.
  reference_ = GuideTemplate();
  // Painting the statuses with the panel background makes them invisible again.
  for (int step = 3; step <= 6; ++step) SetStatus(step, "", kPanelBackground);
}

void CalibrationWizardDialog::OnDone(wxCommandEvent&) {
  // "Done" does nothing further until step 6 has succeeded.
  if (!complete_) {
    ShowMessage("Calibration is not complete. Please complete it or press Cancel.");
    return;
  }
  Log("Calibration complete");
  // calibration_ is a member, and Destroy comes only after WizardEnded returns, so the pointer is
  // valid throughout that call.
  guide_->WizardEnded(&calibration_);
  Destroy();
}

void CalibrationWizardDialog::Cancel() {
  Log("Unable to calibrate");
  // Null tells the auto-guide dialog that no calibration was made.
  guide_->WizardEnded(nullptr);
  Destroy();
}

void CalibrationWizardDialog::OnCancel(wxCommandEvent&) { Cancel(); }

// The close event is not vetoed; it ends the wizard exactly as "Cancel" does.
void CalibrationWizardDialog::OnClose(wxCloseEvent&) { Cancel(); }
