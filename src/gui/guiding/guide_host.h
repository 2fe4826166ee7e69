#pragma once
// What the auto-guide dialog and its calibration wizard need of the main
// window. The main window implements it.

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <string>

#include "core/common/report.h"

class ImageViewer;
struct Calibration;
struct Preferences;

class GuideHost {
 public:
  // The main window's live preferences (the AUTO-GUIDING settings are read
  // from here at every use).
  virtual const Preferences& GetPreferences() const = 0;
  // The layer of the selected page, or null.
  virtual ImageViewer* GetCurrentViewer() const = 0;
  // The main window's width unit for controls.
  virtual int GetWidthUnit() const = 0;
  // Where the main window's picture is on the screen: the calibration
  // wizard is placed beside it rather than over it.
  virtual wxRect GetPictureArea() const = 0;
  // The auto-guide dialog is closing: the host forgets it.
  virtual void AutoGuideClosed() = 0;
  // The main window's status line.
  virtual void SetStatus(const wxString& text) = 0;
  // A problem said without stopping anything: the status line shows it and
  // the main window's count of notices grows (a click on it opens the log).
  virtual void Notify(const wxString& text) = 0;
  // The program's log, at the preferences' debug level.
  virtual Reporter Log() const = 0;
  // Kept in the settings (written with them): the mount last connected and
  // the last calibration.
  virtual void RememberMount(const std::string& driverId) = 0;
  virtual void RememberCalibration(const Calibration& calibration) = 0;

 protected:
  ~GuideHost() = default;
};
