#include "gui/guiding/auto_guide_dialog.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/gbsizer.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <cmath>

#include "core/common/report.h"
#include "core/guiding/telescope_mount.h"
#include "core/settings/number_text.h"
#include "core/settings/preferences.h"
#include "gui/canvas/canvas.h"
#include "gui/common/log.h"
#include "gui/common/message.h"
#include "gui/common/style.h"
#include "gui/guiding/calibration_wizard.h"
#include "gui/guiding/guide_host.h"
#include "gui/guiding/mount_chooser.h"

wxBEGIN_EVENT_TABLE(AutoGuideDialog, wxDialog)
  EVT_BUTTON(ID_GUIDE_CHOOSE, AutoGuideDialog::OnChoose)
  EVT_BUTTON(ID_GUIDE_CONNECT, AutoGuideDialog::OnConnect)
  EVT_TIMER(ID_GUIDE_TIMER, AutoGuideDialog::OnTimer)
  EVT_BUTTON(ID_GUIDE_NORTH, AutoGuideDialog::OnNudge)
  EVT_BUTTON(ID_GUIDE_SOUTH, AutoGuideDialog::OnNudge)
  EVT_BUTTON(ID_GUIDE_EAST, AutoGuideDialog::OnNudge)
  EVT_BUTTON(ID_GUIDE_WEST, AutoGuideDialog::OnNudge)
  EVT_BUTTON(ID_GUIDE_CALIBRATE, AutoGuideDialog::OnCalibrate)
  EVT_BUTTON(ID_GUIDE_START, AutoGuideDialog::OnStartStop)
  EVT_CLOSE(AutoGuideDialog::OnClose)
wxEND_EVENT_TABLE()

namespace {

wxStaticText* Label(wxWindow* parent, const wxString& text, long style = 0) {
  wxStaticText* label = new wxStaticText(parent, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, style);
  label->SetForegroundColour(*wxWHITE);
  return label;
}

}  // namespace

AutoGuideDialog::AutoGuideDialog(wxWindow* parent, GuideHost& host)
    : wxDialog(parent, wxID_ANY, "Auto Guide", wxDefaultPosition, wxDefaultSize, wxCAPTION | wxCLOSE_BOX),
      host_(host),
      timer_(this, ID_GUIDE_TIMER) {
  SetBackgroundColour(kPanelBackground);
  SetForegroundColour(*wxWHITE);
  const int cw = host_.GetWidthUnit();
  const int flags = wxALL | wxALIGN_CENTER_VERTICAL;
  wxGridBagSizer* grid = new wxGridBagSizer(0, 0);

  grid->Add(Label(this, "Mount"), wxGBPosition(0, 0), wxDefaultSpan, flags, 2);
  wxArrayString drivers;
  drivers.Add(kSimulatorDriver);
  drivers.Add(kEqmodDriver);
  driverBox_ = new wxComboBox(this, wxID_ANY, kSimulatorDriver, wxDefaultPosition, wxSize(25 * cw, -1), drivers,
                              wxCB_DROPDOWN);
  driverBox_->SetSelection(0);
  grid->Add(driverBox_, wxGBPosition(0, 1), wxGBSpan(1, 3), flags, 2);
  grid->Add(new wxButton(this, ID_GUIDE_CHOOSE, "Choose"), wxGBPosition(0, 4), wxDefaultSpan, flags, 2);

  connectButton_ = new wxButton(this, ID_GUIDE_CONNECT, "Connect");
  grid->Add(connectButton_, wxGBPosition(1, 0), wxDefaultSpan, flags, 2);
  calibrateButton_ = new wxButton(this, ID_GUIDE_CALIBRATE, "Calibrate");
  grid->Add(calibrateButton_, wxGBPosition(1, 1), wxDefaultSpan, flags, 2);
  startButton_ = new wxButton(this, ID_GUIDE_START, "Start");
  grid->Add(startButton_, wxGBPosition(1, 2), wxDefaultSpan, flags, 2);

  grid->Add(Label(this, "RA", wxALIGN_RIGHT), wxGBPosition(2, 0), wxDefaultSpan, flags | wxALIGN_RIGHT, 2);
  raText_ = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(8 * cw, -1), wxTE_READONLY);
  raText_->SetFont(CourierNew(12));
  grid->Add(raText_, wxGBPosition(2, 1), wxGBSpan(1, 2), flags, 2);
  stateText_ = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxSize(16 * cw, -1),
                                wxBORDER_SIMPLE | wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
  stateText_->SetFont(CourierNew(12));
  grid->Add(stateText_, wxGBPosition(2, 3), wxGBSpan(2, 2), flags | wxALIGN_CENTER_HORIZONTAL, 2);
  grid->Add(Label(this, "Dec", wxALIGN_RIGHT), wxGBPosition(3, 0), wxDefaultSpan, flags | wxALIGN_RIGHT, 2);
  decText_ = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(8 * cw, -1), wxTE_READONLY);
  decText_->SetFont(CourierNew(12));
  grid->Add(decText_, wxGBPosition(3, 1), wxGBSpan(1, 2), flags, 2);

  wxGridBagSizer* pad = new wxGridBagSizer(0, 0);
  const struct {
    int id, row, column;
    const char* label;
  } directions[] = {{ID_GUIDE_NORTH, 0, 1, "N"}, {ID_GUIDE_WEST, 1, 0, "W"}, {ID_GUIDE_EAST, 1, 2, "E"},
                    {ID_GUIDE_SOUTH, 2, 1, "S"}};
  for (const auto& d : directions) {
    pad->Add(new wxButton(this, d.id, d.label, wxDefaultPosition, wxSize(30, 30), wxBU_EXACTFIT),
             wxGBPosition(d.row, d.column), wxDefaultSpan, wxALIGN_CENTER);
  }
  pad->Add(Label(this, "Step size (in arc-sec)"), wxGBPosition(0, 4), wxDefaultSpan, wxALIGN_CENTER);
  stepField_ = new wxTextCtrl(this, wxID_ANY, wxString::Format("%.2f", host_.GetPreferences().CalibrationOffset),
                              wxDefaultPosition, wxSize(6 * cw, -1));
  pad->Add(stepField_, wxGBPosition(1, 4), wxDefaultSpan, wxALIGN_CENTER);
  grid->Add(pad, wxGBPosition(4, 0), wxGBSpan(1, 2), wxALL | wxEXPAND, 2);

  SetSizerAndFit(grid);
  CentreOnParent();
  ShowState();
  const double interval = host_.GetPreferences().Interval;
  timer_.Start(int(interval * 1000) > 0 ? int(interval * 1000) : 1000);
}

AutoGuideDialog::~AutoGuideDialog() {
  timer_.Stop();
  if (mount_ && connected_) mount_->Disconnect();
}

int AutoGuideDialog::DebugLevel() const { return host_.GetPreferences().DebugLogLevel; }

wxString AutoGuideDialog::GetStateText() const { return stateText_->GetLabel(); }
wxString AutoGuideDialog::GetRaText() const { return raText_->GetValue(); }
wxString AutoGuideDialog::GetDecText() const { return decText_->GetValue(); }
void AutoGuideDialog::SetDriver(const wxString& driverId) { driverBox_->SetValue(driverId); }

void AutoGuideDialog::ShowState() {
  if (connected_) {
    stateText_->SetBackgroundColour(wxColour(0, 200, 0));
    stateText_->SetLabel(guiding_ ? "Guiding" : calibrated_ ? "Calibrated" : "Connected");
    connectButton_->SetLabel("Disconnect");
  } else {
    stateText_->SetBackgroundColour(wxColour(200, 0, 0));
    stateText_->SetLabel("Not Connected");
    connectButton_->SetLabel("Connect");
  }
  stateText_->Refresh();
}

void AutoGuideDialog::OnChoose(wxCommandEvent&) {
  const std::string chosen = ChooseMountDriver(this);
  if (!chosen.empty()) driverBox_->SetValue(wxString::FromUTF8(chosen.c_str()));
}

void AutoGuideDialog::Disconnect() {
  if (mount_) mount_->Disconnect();
  mount_.reset();
  raText_->Clear();
  decText_->Clear();
  connected_ = calibrated_ = guiding_ = false;
  if (reference_) {
    reference_.reset();
    startButton_->SetLabel("Start");
  }
}

void AutoGuideDialog::OnConnect(wxCommandEvent&) {
  if (connected_) {
    Disconnect();
    if (DebugLevel() >= 1) LogMessage(wxTheApp, "Disconnected from mount");
    ShowState();
    return;
  }
  const std::string driver = driverBox_->GetValue().utf8_str().data();
  if (driver.empty()) {
    ShowMessage("You must specify an ASCOM mount!");
    ShowState();
    return;
  }
  wxBusyCursor busy;
  std::string error;
  // A new mount object for every attempt.
  mount_.reset(MakeTelescopeMount(driver, MakeLogReporter(DebugLevel()), error).release());
  const bool ok = mount_ && mount_->Connect();
  if (ok) {
    if (DebugLevel() >= 1) {
      LogMessage(wxTheApp, "Connected to %s ok", driver.c_str());
      LogMessage(wxTheApp, "Set tracking rate to SOLAR");
    }
    connected_ = true;
    stateText_->UnsetToolTip();
    ShowPosition();
  } else {
    if (mount_) error = mount_->ErrorText();
    mount_.reset();
    if (DebugLevel() >= 1) LogMessage(wxTheApp, "Unable to connect!");
    LogMessage(wxTheApp, "%s", error.c_str());  // why, whatever the level
    stateText_->SetToolTip(wxString::FromUTF8(error.c_str()));
  }
  ShowState();
}

void AutoGuideDialog::ShowPosition() {
  if (!mount_) return;
  double ra = 0, dec = 0;
  if (!mount_->ReadPosition(ra, dec)) {
    // The mount went away (its server stopped, say): say so and let go of it.
    const std::string error = mount_->ErrorText();
    LogMessage(wxTheApp, "Lost the mount: %s", error.c_str());
    Disconnect();
    stateText_->SetToolTip(wxString::FromUTF8(error.c_str()));
    ShowState();
    return;
  }
  ra_ = ra;
  dec_ = dec;
  raText_->ChangeValue(PositionText(ra_));
  decText_->ChangeValue(PositionText(dec_));
}

void AutoGuideDialog::OnTimer(wxTimerEvent&) {
  if (connected_) ShowPosition();
}

void AutoGuideDialog::RelativeSlew(double raSeconds, double decArcsec) {
  if (!mount_ || !connected_) return;
  SkyPosition from;
  if (!mount_->ReadPosition(from.raHours, from.decDegrees)) {
    LogMessage(wxTheApp, "Unable to read the mount's position: %s", mount_->ErrorText().c_str());
    return;
  }
  const SkyPosition to = RelativeSlewTarget(from, raSeconds, decArcsec);
  wxBusyCursor busy;
  if (DebugLevel() >= 1) {
    LogMessage(wxTheApp, "Slewing by %.1f,%.1f arc-seconds to %s %s", raSeconds, decArcsec,
               PositionText(to.raHours).c_str(), PositionText(to.decDegrees).c_str());
  }
  if (!mount_->SlewAsync(to.raHours, to.decDegrees))
    LogMessage(wxTheApp, "The slew was refused: %s", mount_->ErrorText().c_str());
}

void AutoGuideDialog::OnNudge(wxCommandEvent& event) {
  const char directions[] = {'N', 'S', 'E', 'W'};
  const int index = event.GetId() - ID_GUIDE_NORTH;
  if (index < 0 || index > 3) return;
  double raSeconds = 0, decArcsec = 0;
  NudgeSlew(directions[index], LeadingNumber(stepField_->GetValue().utf8_str().data()), raSeconds, decArcsec);
  RelativeSlew(raSeconds, decArcsec);
}

void AutoGuideDialog::OnCalibrate(wxCommandEvent&) {
  if (!connected_) {
    ShowMessage("Please connect to your mount first!");
    return;
  }
  calibrated_ = false;
  calibrateButton_->Enable(false);
  if (wizard_) {
    wizard_->Raise();
    return;
  }
  wizard_ = new CalibrationWizardDialog(this, mount_);
  wizard_->Show();
}

void AutoGuideDialog::WizardEnded(const CalibrationFactors* factors) {
  wizard_ = nullptr;
  if (factors) {
    factors_ = *factors;
    calibrated_ = true;
  }
  ShowState();
  calibrateButton_->Enable(true);
}

void AutoGuideDialog::OnStartStop(wxCommandEvent&) {
  if (guiding_) {
    guiding_ = false;
    startButton_->SetLabel("Start");
    reference_.reset();
  } else if (!calibrated_) {
    ShowMessage("Please run a calibration first.");
    return;
  } else {
    guiding_ = true;
    startButton_->SetLabel("Stop");
    reference_ = std::make_unique<GuideTemplate>();
    if (ImageViewer* viewer = host_.GetCurrentViewer()) {
      ImageRegion region{0, 0, 0, 0};
      viewer->GetAlignmentRegion(region);
      const wxImage& image = viewer->GetProcessedImage();
      if (image.IsOk()) reference_->Capture(image.GetData(), image.GetWidth(), image.GetHeight(), region);
    }
  }
  ShowState();
}

void AutoGuideDialog::OnNewImage(ImageViewer&) {
  ImageViewer* current = host_.GetCurrentViewer();
  if (current && current->GetProcessedImage().IsOk()) GuideStep(current->GetProcessedImage());
}

void AutoGuideDialog::GuideStep(const wxImage& image) {
  if (!connected_ || !calibrated_ || !guiding_ || !reference_) return;
  const Preferences& p = host_.GetPreferences();
  const bool detail = p.DebugLogLevel >= 1;
  Reporter reporter = MakeLogReporter(p.DebugLogLevel);
  if (detail) LogMessage(wxTheApp, "New frame to guide");
  wxBusyCursor busy;
  int dx = 0, dy = 0;
  if (!reference_->Match(image.GetData(), image.GetWidth(), image.GetHeight(), dx, dy, reporter)) return;
  if (detail) LogMessage(wxTheApp, "Guide frame offset: dx=%d, dy=%d", dx, dy);
  const int distance = OffsetDistance(dx, dy);
  if (detail) LogMessage(wxTheApp, "Offset in pixels: %d", distance);
  if (!NeedsCorrection(distance, p.AdjustmentThreshold)) return;
  if (detail) LogMessage(wxTheApp, "Offset > threshold of %d pixels, so correction will be made.", p.AdjustmentThreshold);
  double raArcsec = 0, decArcsec = 0;
  GuideCorrection(factors_, dx, dy, p.RACorrectionMultiplier, p.DecCorrectionMultiplier, raArcsec, decArcsec);
  if (detail) LogMessage(wxTheApp, "Slewing by %.2f arc-seconds in RA and %.2f seconds in Dec...", raArcsec, decArcsec);
  RelativeSlew(raArcsec / 15.0, decArcsec);
}

void AutoGuideDialog::OnClose(wxCloseEvent&) {
  if (wizard_) wizard_->Destroy();
  wizard_ = nullptr;
  host_.AutoGuideClosed();
  Destroy();
}
