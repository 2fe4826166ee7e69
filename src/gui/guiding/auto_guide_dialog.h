#pragma once
// The auto-guide dialog: connects a telescope mount, shows and refreshes its
// position, nudges it, runs the calibration wizard and guides: every newly
// processed frame of the selected layer is matched against a reference patch
// taken from its alignment region, and when the patch has drifted further
// than the threshold, the mount is slewed to bring it back.
//
// Guiding starts with "Start": the next capture of the selected layer is
// the reference, later ones are matched against it and corrected through
// the calibration (Guider), each correction capped. A match that cannot be
// trusted, an offset that keeps growing, or a slew the mount refuses stops
// guiding: the state turns red and the status line and a notice say why.
//
// Threads: buttons, the position timer and the guide step run on the GUI
// thread; the template match of each capture runs on a worker thread of its
// own (one at a time: a capture that comes while one is matched is
// skipped), which hands its result back as an event. Relative slews do not
// wait for the mount; a mount's own time-outs bound every call.

#include <wx/dialog.h>
#include <wx/timer.h>

#include <atomic>
#include <memory>
#include <thread>

#include "core/guiding/guide_math.h"
#include "core/guiding/guide_template.h"
#include "core/guiding/guider.h"
#include "gui/canvas/layer_host.h"

class CalibrationWizardDialog;
class GuideHost;
class TelescopeMount;
class wxButton;
class wxComboBox;
class wxStaticText;
class wxTextCtrl;

enum AutoGuideId {
  ID_GUIDE_CHOOSE = 101,
  ID_GUIDE_CONNECT = 146,
  ID_GUIDE_TIMER = 147,
  ID_GUIDE_NORTH = 156,
  ID_GUIDE_SOUTH = 157,
  ID_GUIDE_EAST = 158,
  ID_GUIDE_WEST = 159,
  ID_GUIDE_CALIBRATE = 161,
  ID_GUIDE_START = 162,
};

class AutoGuideDialog : public wxDialog, public NewImageListener {
 public:
  AutoGuideDialog(wxWindow* parent, GuideHost& host);
  ~AutoGuideDialog() override;

  // The guide step, for the processed image of the selected layer.
  void OnNewImage(ImageViewer& layer) override;
  void GuideStep(const wxImage& image);

  // For the wizard.
  const std::shared_ptr<TelescopeMount>& GetMount() const { return mount_; }
  GuideHost& GetHost() { return host_; }
  void WizardEnded(const Calibration* calibration);  // on Done; null on Cancel
  void ShowState();

  // For tests and the wizard's test hooks.
  bool IsConnected() const { return connected_; }
  bool IsCalibrated() const { return calibrated_; }
  bool IsGuiding() const { return guiding_; }
  const Calibration& GetCalibration() const { return calibration_; }
  // A capture's match is under way on the worker thread.
  bool IsMatching() const { return matching_; }
  bool HasReference() const { return reference_ != nullptr; }
  CalibrationWizardDialog* GetWizard() const { return wizard_; }
  wxString GetStateText() const;
  wxString GetRaText() const;
  wxString GetDecText() const;
  void SetDriver(const wxString& driverId);
  void RelativeSlew(double raSeconds, double decArcsec);

 private:
  void OnChoose(wxCommandEvent& event);
  void OnConnect(wxCommandEvent& event);
  void OnTimer(wxTimerEvent& event);
  void OnNudge(wxCommandEvent& event);
  void OnCalibrate(wxCommandEvent& event);
  void OnStartStop(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void ShowPosition();
  void Disconnect();
  void Matched(const GuideMatch& match, bool ok);
  void StopGuiding(const std::string& why);
  // A failure the user must see: the log, the status line and a notice
  // that does not wait for an answer.
  void Tell(const std::string& text);
  int DebugLevel() const;

  GuideHost& host_;
  bool connected_ = false;
  bool calibrated_ = false;
  bool guiding_ = false;
  wxTimer timer_;
  double ra_ = 0, dec_ = 0;
  bool stopped_ = false;  // guiding stopped by itself, shown until the next Start
  Calibration calibration_;
  std::unique_ptr<Guider> guider_;
  std::shared_ptr<TelescopeMount> mount_;
  CalibrationWizardDialog* wizard_ = nullptr;
  std::shared_ptr<const GuideTemplate> reference_;  // shared with the worker
  std::thread worker_;
  std::atomic<bool> matching_{false};

  wxComboBox* driverBox_ = nullptr;
  wxButton* connectButton_ = nullptr;
  wxButton* calibrateButton_ = nullptr;
  wxButton* startButton_ = nullptr;
  wxTextCtrl* raText_ = nullptr;
  wxTextCtrl* decText_ = nullptr;
  wxStaticText* stateText_ = nullptr;
  wxTextCtrl* stepField_ = nullptr;

  wxDECLARE_EVENT_TABLE();
};
