/*
 * Implements the auto-guide dialog's handlers and its guide loop. The connection state is held in
 * connected_, calibrated_, guiding_ and stopped_, and ShowState turns these into the state label
 * and the Connect button's text after each change. A timer refreshes the mount position. Start
 * creates a Guider, and the next processed image becomes the reference; each later image is copied
 * to a worker thread, whose match result returns through CallAfter to Matched. Matched asks the
 * Guider for a correction and slews the mount, and any failure along the way calls StopGuiding,
 * which clears the guide state and tells the user why.
 */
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

// Buttons, the timer and close are routed by id; the four direction buttons share OnNudge, which
// tells them apart by id.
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

// Labels are drawn white so they read on the grey panel background.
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
  // The mount connected last time.
  const Preferences& p = host_.GetPreferences();
  // The simulator stays selected unless the preferences hold a non-empty saved mount, whose text
  // then replaces it.
  if (p.Mount[0]) driverBox_->SetValue(wxString::FromUTF8(p.Mount));
  // The stored calibration is loaded here, but calibrated_ is set only on Connect, after checking
  // it with IsSet.
  calibration_ = Calibration{p.CalibrationRAX, p.CalibrationRAY, p.CalibrationDecX, p.CalibrationDecY};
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
  // The direction buttons sit on a 3x3 grid like a compass: N above, W and E to either side, S
  // below; the step field is in column 4.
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
  // Starts with the preferred calibration offset, shown with two decimals.
  stepField_ = new wxTextCtrl(this, wxID_ANY, wxString::Format("%.2f", host_.GetPreferences().CalibrationOffset),
                              wxDefaultPosition, wxSize(6 * cw, -1));
  pad->Add(stepField_, wxGBPosition(1, 4), wxDefaultSpan, wxALIGN_CENTER);
  grid->Add(pad, wxGBPosition(4, 0), wxGBSpan(1, 2), wxALL | wxEXPAND, 2);

  SetSizerAndFit(grid);
  CentreOnParent();
  ShowState();
  const double interval = host_.GetPreferences().Interval;
  // The preferred interval is in seconds, so 0.5 gives 500 ms; anything that comes to 0 ms or less
  // falls back to 1000 ms.
  timer_.Start(int(interval * 1000) > 0 ? int(interval * 1000) : 1000);
}

AutoGuideDialog::~AutoGuideDialog() {
  timer_.Stop();
  // A match under way ends first; the result it posted dies with the dialog.
  if (worker_.joinable()) worker_.join();
  // Only a mount that is still connected is told to disconnect.
  if (mount_ && connected_) mount_->Disconnect();
}

int AutoGuideDialog::DebugLevel() const { return host_.GetPreferences().DebugLogLevel; }

wxString AutoGuideDialog::GetStateText() const { return stateText_->GetLabel(); }
wxString AutoGuideDialog::GetRaText() const { return raText_->GetValue(); }
wxString AutoGuideDialog::GetDecText() const { return decText_->GetValue(); }
void AutoGuideDialog::SetDriver(const wxString& driverId) { driverBox_->SetValue(driverId); }

void AutoGuideDialog::ShowState() {
  // Three states: red "Guiding stopped" after StopGuiding while still connected; green for a
  // connected mount, labelled by its furthest step (Guiding, then Calibrated, then Connected); and
  // red "Not Connected".
  if (connected_ && stopped_ && !guiding_) {
    stateText_->SetBackgroundColour(wxColour(200, 0, 0));
    stateText_->SetLabel("Guiding stopped");
    connectButton_->SetLabel("Disconnect");
  } else if (connected_) {
    stateText_->SetBackgroundColour(wxColour(0, 200, 0));
    stateText_->SetLabel(guiding_ ? "Guiding" : calibrated_ ? "Calibrated" : "Connected");
    connectButton_->SetLabel("Disconnect");
  } else {
    stateText_->SetBackgroundColour(wxColour(200, 0, 0));
    stateText_->SetLabel("Not Connected");
    connectButton_->SetLabel("Connect");
  }
  // Refresh repaints the label with its new background colour.
  stateText_->Refresh();
}

void AutoGuideDialog::OnChoose(wxCommandEvent&) {
  const std::string chosen = ChooseMountDriver(this);
  // An empty result leaves the box as it was.
  if (!chosen.empty()) driverBox_->SetValue(wxString::FromUTF8(chosen.c_str()));
}

void AutoGuideDialog::Disconnect() {
  if (mount_) mount_->Disconnect();
  mount_.reset();
  raText_->Clear();
  decText_->Clear();
  const bool wasGuiding = guiding_;
  // All four flags clear together, and the reference and guider go with the mount; callers run
  // ShowState afterwards.
  connected_ = calibrated_ = guiding_ = stopped_ = false;
  reference_.reset();
  guider_.reset();
  if (wasGuiding) startButton_->SetLabel("Start");
}

void AutoGuideDialog::Tell(const std::string& text) {
  // Logged at level 0 so it appears whatever the debug level, then shown as a notice.
  host_.Log().Log(0, "%s", text.c_str());
  host_.Notify(FromText(text.c_str()));
}

void AutoGuideDialog::OnConnect(wxCommandEvent&) {
  // The Connect button toggles: while connected it disconnects.
  if (connected_) {
    Disconnect();
    host_.Log().Log(1, "Disconnected from mount");
    ShowState();
    return;
  }
  // The driver is whatever text is in the box, so a typed name works as well as a listed one.
  const std::string driver = driverBox_->GetValue().utf8_str().data();
  if (driver.empty()) {
    ShowMessage("You must specify an ASCOM mount!");
    ShowState();
    return;
  }
  wxBusyCursor busy;
  std::string error;
  // A new mount object for every attempt.
  mount_.reset(MakeTelescopeMount(driver, host_.Log(), error).release());
  // A null mount, when the factory failed, counts as a failed connect, and error then keeps the
  // factory's text.
  const bool ok = mount_ && mount_->Connect();
  if (ok) {
    if (DebugLevel() >= 1) {
      host_.Log().Log(0, "Connected to %s ok", driver.c_str());
      host_.Log().Log(0, "Set tracking rate to SOLAR");
    }
    connected_ = true;
    stopped_ = false;
    host_.RememberMount(driver);
    host_.SetStatus("Connected to " + wxString::FromUTF8(driver.c_str()));
    // A calibration kept from before holds as long as the camera was not
    // turned on the telescope.
    calibrated_ = calibration_.IsSet();
    if (calibrated_) {
      host_.Log().Log(0,
                      "Using the stored calibration: %.4f, %.4f pixels per second of RA; %.4f, %.4f pixels per "
                      "arc-second of Dec",
                      calibration_.raX, calibration_.raY, calibration_.decX, calibration_.decY);
    }
    stateText_->UnsetToolTip();
    // Fills the RA and Dec fields at once instead of waiting for the first timer tick.
    ShowPosition();
  } else {
    // A mount that was made but would not connect supplies its own error text.
    if (mount_) error = mount_->ErrorText();
    mount_.reset();
    host_.Log().Log(1, "Unable to connect!");
    stateText_->SetToolTip(wxString::FromUTF8(error.c_str()));
    Tell("Unable to connect to the mount: " + error);  // why, whatever the level
  }
  ShowState();
}

void AutoGuideDialog::ShowPosition() {
  if (!mount_) return;
  double ra = 0, dec = 0;
  // A failed read disconnects; the error text is taken first, because Disconnect releases the
  // mount.
  if (!mount_->ReadPosition(ra, dec)) {
    // The mount went away (its server stopped, say): say so and let go of it.
    const std::string error = mount_->ErrorText();
    Disconnect();
    stateText_->SetToolTip(wxString::FromUTF8(error.c_str()));
    ShowState();
    Tell("Lost the mount: " + error);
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
  wxBusyCursor busy;
  // The global RelativeSlew does the slew; this member adds only the busy cursor and the notice on
  // failure.
  if (!::RelativeSlew(*mount_, raSeconds, decArcsec, host_.Log()))
    Tell("The mount did not take the slew: " + mount_->ErrorText());
}

void AutoGuideDialog::OnNudge(wxCommandEvent& event) {
  const char directions[] = {'N', 'S', 'E', 'W'};
  // The four direction ids are consecutive in N, S, E, W order, so the offset from ID_GUIDE_NORTH
  // indexes directions; any other id is ignored.
  const int index = event.GetId() - ID_GUIDE_NORTH;
  if (index < 0 || index > 3) return;
  double raSeconds = 0, decArcsec = 0;
  // LeadingNumber reads the number at the start of the step field, and NudgeSlew turns the
  // direction and step into RA and Dec amounts.
  NudgeSlew(directions[index], LeadingNumber(stepField_->GetValue().utf8_str().data()), raSeconds, decArcsec);
  RelativeSlew(raSeconds, decArcsec);
}

void AutoGuideDialog::OnCalibrate(wxCommandEvent&) {
  if (!connected_) {
    ShowMessage("Please connect to your mount first!");
    return;
  }
  // The old calibration stops counting as soon as a new one starts; if the wizard is cancelled,
  // calibrated_ stays false until the next Connect checks calibration_ again.
  calibrated_ = false;
  stopped_ = false;
  calibrateButton_->Enable(false);
  // Only one wizard at a time: a second request brings the open one to the front.
  if (wizard_) {
    wizard_->Raise();
    return;
  }
  wizard_ = new CalibrationWizardDialog(this, mount_);
  wizard_->Show();
}

void AutoGuideDialog::WizardEnded(const Calibration* calibration) {
  // Clearing the pointer lets the next Calibrate open a fresh wizard.
  wizard_ = nullptr;
  if (calibration) {
    calibration_ = *calibration;
    calibrated_ = true;
    host_.RememberCalibration(calibration_);
  }
  ShowState();
  calibrateButton_->Enable(true);
}

void AutoGuideDialog::OnStartStop(wxCommandEvent&) {
  // Stopping by hand leaves stopped_ false, so the state reads Calibrated rather than "Guiding
  // stopped".
  if (guiding_) {
    guiding_ = false;
    startButton_->SetLabel("Start");
    reference_.reset();
    guider_.reset();
  } else if (!calibrated_) {
    ShowMessage("Please run a calibration first.");
    return;
  } else {
    // The reference is the next capture: the picture as it is when guiding
    // begins, not an older one.
    guiding_ = true;
    stopped_ = false;
    startButton_->SetLabel("Stop");
    // Dropping the old reference makes GuideStep take the next capture as the new one.
    reference_.reset();
    guider_ = std::make_unique<Guider>(calibration_);
    host_.SetStatus("Guiding: the next capture is the reference");
  }
  ShowState();
}

void AutoGuideDialog::OnNewImage(ImageViewer&) {
  ImageViewer* current = host_.GetCurrentViewer();
  // Uses the current viewer's processed image, not the layer passed in; nothing happens without a
  // valid image.
  if (current && current->GetProcessedImage().IsOk()) GuideStep(current->GetProcessedImage());
}

void AutoGuideDialog::GuideStep(const wxImage& image) {
  // Runs only while connected, calibrated and guiding, with a Guider in place.
  if (!connected_ || !calibrated_ || !guiding_ || !guider_) return;
  const Preferences& p = host_.GetPreferences();
  if (!reference_) {
    auto reference = std::make_shared<GuideTemplate>();
    // A region of zeros is passed to Capture when there is no current viewer.
    ImageRegion region{0, 0, 0, 0};
    if (ImageViewer* viewer = host_.GetCurrentViewer()) viewer->GetAlignmentRegion(region);
    if (!reference->Capture(image.GetData(), image.GetWidth(), image.GetHeight(), region)) {
      StopGuiding("Guiding stopped: no memory for the guide reference");
      return;
    }
    reference_ = reference;
    if (p.DebugLogLevel >= 1)
      host_.Log().Log(0, "Guide reference taken: %d,%d %dx%d", region.x, region.y, region.width, region.height);
    host_.SetStatus("Guiding");
    // The reference frame itself is not corrected; matching starts with the next capture.
    return;
  }
  // One match at a time: a capture that arrives during a match is dropped, not queued.
  if (matching_) {
    host_.Log().Log(1, "A capture came while the last one was matched: skipped");
    return;
  }
  host_.Log().Log(1, "New frame to guide");
  // The worker gets its own copy of the picture and shares the reference.
  auto pixels = std::make_shared<std::vector<uint8_t>>(image.GetData(),
                                                       image.GetData() + size_t(image.GetWidth()) * image.GetHeight() * 3);
  const int width = image.GetWidth(), height = image.GetHeight();
  std::shared_ptr<const GuideTemplate> reference = reference_;
  // A std::thread that is still joinable cannot be assigned over, so the last worker is joined
  // first; it has already posted its result, because matching_ is false.
  if (worker_.joinable()) worker_.join();
  // Set before the thread starts, so the next capture sees it at once.
  matching_ = true;
  worker_ = std::thread([this, pixels, width, height, reference] {
    GuideMatch match;
    // The worker gets an empty Reporter and logs nothing, as the log is for the GUI thread.
    const bool ok = reference->Match(pixels->data(), width, height, match, Reporter());
    // CallAfter runs Matched on the GUI thread, where the mount and the controls are used.
    CallAfter([this, match, ok] { Matched(match, ok); });
  });
}

void AutoGuideDialog::Matched(const GuideMatch& match, bool ok) {
  matching_ = false;
  // Guiding may have stopped, or the mount gone, while the match ran; the result is then dropped.
  if (!connected_ || !guiding_ || !guider_ || !mount_) return;  // stopped meanwhile
  const Preferences& p = host_.GetPreferences();
  const Reporter reporter = host_.Log();
  if (!ok) {
    StopGuiding("Guiding stopped: the captures changed size since the reference was taken");
    return;
  }
  const GuideAction action = guider_->Decide(match, GuideSettingsFrom(p), reporter);
  if (action.kind == GuideAction::Stop) {
    StopGuiding(action.why);
    return;
  }
  // Any action other than Stop or Correct leaves the mount as it is.
  if (action.kind != GuideAction::Correct) return;
  wxBusyCursor busy;
  if (!::RelativeSlew(*mount_, action.raSeconds, action.decArcsec, reporter))
    StopGuiding("Guiding stopped: the mount did not take the correction: " + mount_->ErrorText());
}

void AutoGuideDialog::StopGuiding(const std::string& why) {
  guiding_ = false;
  // stopped_ makes ShowState show the red "Guiding stopped" until the next Start or a disconnect.
  stopped_ = true;
  reference_.reset();
  guider_.reset();
  startButton_->SetLabel("Start");
  ShowState();
  Tell(why);
}

void AutoGuideDialog::OnClose(wxCloseEvent&) {
  // The wizard is destroyed along with the dialog, and the host is told before the dialog destroys
  // itself; the destructor then joins any worker and disconnects the mount.
  if (wizard_) wizard_->Destroy();
  wizard_ = nullptr;
  host_.AutoGuideClosed();
  Destroy();
}
