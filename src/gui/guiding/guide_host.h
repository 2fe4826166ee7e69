#pragma once
// What the auto-guide dialog and its calibration wizard need of the main
// window. The main window implements it.

class ImageViewer;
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
  // The auto-guide dialog is closing: the host forgets it.
  virtual void AutoGuideClosed() = 0;

 protected:
  ~GuideHost() = default;
};
