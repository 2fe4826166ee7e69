#pragma once
// The calibration wizard: measures how the image moves when the mount moves.
// Six steps, each ended by its own "Next" button: a reference patch from
// the selected layer's alignment region, a slew by the calibration offset
// in right ascension and the image shift measured on a newly stacked frame,
// the same in declination, and the slew back. The two shifts make the
// calibration (Calibration: pixels per second of right ascension and per
// arc-second of declination), which goes to the auto-guide dialog on
// "Done". A step whose slew fails, or whose shift cannot calibrate (too
// short, or the two shifts nearly parallel), says so and stays open for
// another try; nothing is kept from it.
//
// All steps run on the GUI thread; the two measuring slews wait for the
// mount under the busy cursor (the mount's time-out bounds the wait).

#include <wx/dialog.h>

#include <memory>

#include "core/guiding/guide_math.h"
#include "core/guiding/guide_template.h"

class AutoGuideDialog;
class TelescopeMount;
class wxButton;
class wxStaticText;

enum CalibrationWizardId {
  ID_WIZARD_STEP1 = 149,
  ID_WIZARD_STEP2 = 150,
  ID_WIZARD_STEP3 = 151,
  ID_WIZARD_STEP4 = 152,
  ID_WIZARD_STEP5 = 153,
  ID_WIZARD_STEP6 = 154,
  ID_WIZARD_START_OVER = 155,
};

class CalibrationWizardDialog : public wxDialog {
 public:
  CalibrationWizardDialog(AutoGuideDialog* parent, std::shared_ptr<TelescopeMount> mount);

  bool IsComplete() const { return complete_; }
  const Calibration& GetCalibration() const { return calibration_; }
  wxButton* GetNextButton(int step) const { return next_[step - 1]; }
  wxString GetStatus(int step) const;
  wxStaticText* GetStatusControl(int step) const { return status_[step - 3]; }
  wxColour GetStatusColour(int step) const;

 private:
  void OnStep(wxCommandEvent& event);
  void Step1();
  void Step2();
  void Step3();
  void Step4();
  void Step5();
  void Step6();
  void OnStartOver(wxCommandEvent& event);
  void OnDone(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void Cancel();
  bool MountReady();
  bool MeasureShift(int& dx, int& dy);
  void Refuse(int step, const std::string& why);
  void SetStatus(int step, const wxString& text, const wxColour& colour);
  double Offset() const;
  void Log(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  AutoGuideDialog* guide_;
  std::shared_ptr<TelescopeMount> mount_;
  bool complete_ = false;
  bool started_ = false;  // step 3 has recorded a start position
  wxButton* next_[6] = {};
  wxStaticText* status_[4] = {};  // steps 3 to 6
  GuideTemplate reference_;
  SkyPosition start_;
  int raDx_ = 0, raDy_ = 0;  // the shift after the right-ascension slew
  double raSlew_ = 0;        // seconds of time, with its sign
  double decSlew_ = 0;       // arc-seconds, with its sign
  Calibration calibration_;

  wxDECLARE_EVENT_TABLE();
};
