#pragma once
// The main window: settings, the three layer pages, the side panel with the
// processing controls, the bottom bar and the folder-watch timer.

#include <wx/datetime.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include "core/settings/layer_settings.h"
#include "core/settings/preferences.h"

class ImageViewer;
class LogDialog;
class wxNotebook;
class wxBookCtrlEvent;

class MyFrame : public wxFrame {
 public:
  MyFrame();
  ~MyFrame() override;

  // Services for the layers, dialogs and workers.
  void SetStatus(const wxString& text);
  int GetImageWidth() const { return imageWidth_; }
  int GetImageHeight() const { return imageHeight_; }
  void SetImageSize(int width, int height);
  const Preferences& GetPreferences() const { return preferences_; }
  Preferences& GetPreferences() { return preferences_; }
  const LayerSettings& GetLayerSettings() const { return layerSettings_; }
  ImageViewer* GetCurrentViewer() const;
  ImageViewer* GetViewer(int page) const;
  wxNotebook* GetNotebook() const { return notebook_; }

  LogDialog* GetLogDialog() const { return logDialog_; }
  void SetLogDialog(LogDialog* dialog) { logDialog_ = dialog; }
  void ShowLog();

 private:
  void LoadSettings();
  void SaveSettings();
  void OnPageChanged(wxBookCtrlEvent& event);
  void OnTimer(wxTimerEvent& event);

  wxNotebook* notebook_ = nullptr;
  wxTimer timer_;
  bool running_ = false;
  Preferences preferences_;
  LayerSettings layerSettings_;
  int imageWidth_ = 0;
  int imageHeight_ = 0;
  LogDialog* logDialog_ = nullptr;
  int charWidth_ = 10;
  wxDateTime referenceTime_;

  wxDECLARE_EVENT_TABLE();
};
