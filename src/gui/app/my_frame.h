#pragma once
// The main window: the settings store and records, the three layer pages,
// the side panel with the processing controls of the selected layer, the
// bottom bar with the capture controls, the status line and the
// folder-watch timer.

#include <wx/datetime.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/app/capture_lifecycle.h"
#include "core/canvas/input_files.h"
#include "core/settings/layer_settings.h"
#include "core/settings/preferences.h"
#include "gui/animation/animation_dialog.h"
#include "gui/canvas/layer_host.h"
#include "gui/guiding/guide_host.h"
#include "gui/stacking/quality_plot.h"

class AutoGuideDialog;
class PreferencesTabbedDialog;
class XmlDocument;
class IniFile;
class LogFile;
class ImageViewer;
class LogDialog;
class wxBookCtrlEvent;
class wxButton;
class wxCheckBox;
class DropDownList;
class wxCommandEvent;
class wxGenericHyperlinkCtrl;
class wxHyperlinkEvent;
class wxNotebook;
class wxScrollEvent;
class wxScrolledWindow;
class wxSizer;
class wxSlider;
class wxStaticText;
class wxTextCtrl;
class wxWindow;

// Control ids of the main window.
enum MainWindowId {
  ID_FOLDER_CHOOSER = 101,
  ID_USERS_MANUAL = 102,
  ID_ZOOM = 103,
  ID_SNAPSHOT = 104,
  ID_RUN = 105,
  ID_SHARPEN_STRENGTH = 106,
  ID_SHARPEN_ALGORITHM = 107,
  ID_NOISE_REDUCTION = 109,
  ID_COLOUR_RESET = 110,
  ID_COLOUR_SET = 111,
  ID_RED = 112,
  ID_GREEN = 113,
  ID_BLUE = 114,
  ID_SHOW_DISK_OUTLINE = 115,
  ID_BLACKOUT_DISK = 116,
  ID_CONTRAST = 117,
  ID_GAMMA = 118,
  ID_CLEAR_DISK_CIRCLE = 119,
  ID_EQUIPMENT = 120,
  ID_COPY_DISK_CIRCLE = 121,
  ID_COMPOSE_LAYERS = 122,
  ID_CLEAR_IMAGES = 123,
  ID_CLEAR_ROI = 124,
  ID_SHOW_ROI = 125,
  ID_PREFERENCES = 126,
  ID_COLOUR_PRESETS = 127,
  ID_ANIMATION_START = 128,
  ID_SHOW_EARTH = 129,
  ID_SHOW_LOG = 136,
  ID_SHOW_ALIGNMENT_REGION = 139,
  ID_CLEAR_ALIGNMENT_REGION = 140,
  ID_AUTO_GUIDE = 145,
  ID_SAVE_STACK_16 = 146,
  ID_SHOW_ALIGNMENT_POINTS = 160,
  ID_SHOW_QUALITY_PLOT = 170,  // (161 and 162 are the guiding window's)
  ID_SAVE_QUALITY_CSV = 171,
};

// The main window is the layers' host (layer_host.h) and composes the
// window from groups of code, each in its own file: building the panels
// (my_frame_panel.cpp), the layer controls (my_frame_layer_controls.cpp),
// the commands (my_frame_commands.cpp) and the folder watcher with the
// disposal of used captures (my_frame_watcher.cpp).
class MyFrame : public wxFrame, public LayerHost, public GuideHost, public AnimationHost, public QualityPlotSource {
 public:
  MyFrame();
  ~MyFrame() override;

  // LayerHost.
  const Preferences& GetPreferences() const override { return preferences_; }
  Reporter Log() const override;
  void GetImageSize(int& width, int& height) const override;
  void SetImageSize(int width, int height) override;
  const XmlDocument* GetFilterPresets() const override { return presets_.get(); }
  std::string GetSelectedEquipment() const override;
  bool IsRunning() const override { return running_; }
  void SetRunning(bool run) override;
  void SetStatus(const wxString& text) override;
  void ShowZoom(float zoom) override;
  void CaptureSettled(const InputFile& file, const CaptureResult& result) override;
  void NewImageReady(ImageViewer& layer) override;
  void StackRated(const StackQuality& quality) override;

  // QualityPlotSource: the session's captures and the last video's frames.
  const QualitySeries& GetQualitySeries() const override { return qualitySeries_; }

  // GuideHost (the others are shared with LayerHost or below).
  int GetWidthUnit() const override { return charWidth_; }
  void AutoGuideClosed() override;
  void RememberMount(const std::string& driverId) override;
  void RememberCalibration(const Calibration& calibration) override;

  // Windows that want every new image (the animation window, the guider).
  void AddNewImageListener(NewImageListener* listener);
  void RemoveNewImageListener(NewImageListener* listener);

  // Services for the dialogs.
  int GetImageWidth() const { return imageWidth_; }
  int GetImageHeight() const { return imageHeight_; }
  void AnimationFinished() override;
  std::string GetApplicationFolder() const override;
  // The animation window and the calibration wizard are placed beside it.
  wxRect GetPictureArea() const override;
  AnimationDialog* GetAnimationDialog() const { return animationWindow_; }
  ImageViewer* GetCurrentViewer() const override;
  AutoGuideDialog* GetAutoGuideDialog() const { return autoGuideDialog_; }
  PreferencesTabbedDialog* GetPreferencesDialog() const { return preferencesDialog_; }
  ImageViewer* GetViewer(int page) const;
  ImageViewer* GetViewerOfKind(LayerKind kind) const;
  Preferences& GetPreferences() { return preferences_; }
  wxNotebook* GetNotebook() const { return notebook_; }
  LogDialog* GetLogDialog() const { return logDialog_; }
  void ShowLog();
  // A problem with one capture, said without stopping anything: the status
  // line shows it, the notice count beside it grows (a click on the count
  // opens the log, where every notice is written too).
  void Notify(const wxString& text) override;
  void OnCloseWindow(wxCloseEvent& event);
  int GetNoticeCount() const { return notices_; }

  // Folder watcher and run/pause.
  void ChooseFileToProcess();
  void ToggleRunning();
  void SetWatchFolder(const wxString& folder);

  void LoadControlsFromLayer(const LayerSettings& layer);
  void EnableLayerControls(bool enable);

 private:
  friend class MyFrameTestAccess;

  void LoadSettings();
  void SaveSettings();
  void StartWatchTimer();
  void LoadFilterPresets();
  void FitToScreen();

  // Building the window.
  wxWindow* CreateBottomBar();
  wxWindow* CreateSidePanel();
  wxSizer* CreateColourBox(wxWindow* parent);
  wxSizer* CreateSharpenBox(wxWindow* parent);
  wxSizer* CreateNoiseReductionBox(wxWindow* parent);
  wxSizer* CreatePromsBox(wxWindow* parent);
  wxSizer* CreateDisplayBox(wxWindow* parent);
  wxSizer* CreateAnimationBox(wxWindow* parent);
  wxSizer* CreateOperationsBox(wxWindow* parent);
  wxStaticText* Caption(wxWindow* parent, const wxString& text);
  wxStaticText* LayerCaption(wxWindow* parent, const wxString& text);
  wxCheckBox* CheckBox(wxWindow* parent, int id, const wxString& text, bool checked);
  wxGenericHyperlinkCtrl* Link(wxWindow* parent, int id, const wxString& text, long align = 0);
  DropDownList* DropDown(wxWindow* parent, int id, const wxArrayString& items, int widthChars = 0);

  // Event handlers.
  void OnColourSlider(wxScrollEvent& event);
  void OnColourSet(wxHyperlinkEvent& event);
  void OnColourReset(wxHyperlinkEvent& event);
  void OnColourPreset(wxCommandEvent& event);
  void OnSharpen(wxCommandEvent& event);
  void OnNoiseReduction(wxCommandEvent& event);
  void OnShowDiskOutline(wxCommandEvent& event);
  void OnContrastGamma(wxCommandEvent& event);
  void OnZoom(wxCommandEvent& event);
  void OnShowEarth(wxCommandEvent& event);
  void OnShowAlignmentRegion(wxCommandEvent& event);
  void OnShowAlignmentPoints(wxCommandEvent& event);
  void OnShowRoi(wxCommandEvent& event);
  void OnShowLog(wxHyperlinkEvent& event);
  void OnLogDialogClosed();
  void OnSnapshot(wxCommandEvent& event);
  void OnSaveStack16(wxCommandEvent& event);
  void OnShowQualityPlot(wxCommandEvent& event);
  void OnSaveQualityCsv(wxHyperlinkEvent& event);
  void OnClearRoi(wxHyperlinkEvent& event);
  void OnClearAlignmentRegion(wxHyperlinkEvent& event);
  void OnClearDiskCircle(wxHyperlinkEvent& event);
  void OnCopyDiskCircle(wxHyperlinkEvent& event);
  void OnComposeLayers(wxHyperlinkEvent& event);
  void OnClearImages(wxHyperlinkEvent& event);
  void OnUsersManual(wxHyperlinkEvent& event);
  void OnAutoGuide(wxHyperlinkEvent& event);
  void OnAnimationStart(wxCommandEvent& event);
  void OnPreferences(wxHyperlinkEvent& event);
  void OnPageChanged(wxBookCtrlEvent& event);
  void OnTimer(wxTimerEvent& event);
  void OnRun(wxCommandEvent& event);
  void OnChooseFolder(wxCommandEvent& event);

  void SetSlider(int index, int value);
  void ApplyDiskOptions(ImageViewer* viewer);

  int WatchPeriodMs();
  void OnStatusBarClick(wxMouseEvent& event);

  wxNotebook* notebook_ = nullptr;
  wxTimer timer_;
  bool running_ = false;
  std::unique_ptr<IniFile> ini_;
  Preferences preferences_;
  LayerSettings layerSettings_;
  int imageWidth_ = 0;
  int imageHeight_ = 0;
  std::unique_ptr<XmlDocument> presets_;

  // Controls.
  DropDownList* equipmentBox_ = nullptr;
  wxButton* runButton_ = nullptr;
  wxButton* snapshotButton_ = nullptr;
  wxButton* saveStack16Button_ = nullptr;
  wxCheckBox* showPlotBox_ = nullptr;
  QualityPlot* qualityPlot_ = nullptr;  // under the picture; hidden until "Show seeing plot" is ticked
  QualitySeries qualitySeries_;         // the captures of this session
  wxTextCtrl* folderField_ = nullptr;
  wxButton* folderButton_ = nullptr;
  wxScrolledWindow* sidePanel_ = nullptr;
  wxSlider* sliders_[3] = {};
  wxStaticText* sliderLabels_[3] = {};
  wxGenericHyperlinkCtrl* setLink_ = nullptr;
  wxGenericHyperlinkCtrl* resetLink_ = nullptr;
  DropDownList* colourPresetBox_ = nullptr;
  DropDownList* sharpenBox_ = nullptr;
  DropDownList* strengthBox_ = nullptr;
  DropDownList* noiseBox_ = nullptr;
  wxCheckBox* showOutlineBox_ = nullptr;
  wxCheckBox* blackoutBox_ = nullptr;
  DropDownList* contrastBox_ = nullptr;
  DropDownList* gammaBox_ = nullptr;
  wxGenericHyperlinkCtrl* clearDiskLink_ = nullptr;
  DropDownList* zoomBox_ = nullptr;
  wxCheckBox* showEarthBox_ = nullptr;
  wxCheckBox* showAlignmentBox_ = nullptr;
  wxCheckBox* showPointsBox_ = nullptr;
  wxButton* animationStartButton_ = nullptr;
  wxGenericHyperlinkCtrl* clearRoiLink_ = nullptr;
  wxCheckBox* showRoiBox_ = nullptr;

  std::vector<wxWindow*> layerCaptions_;  // captions greyed with their controls
  LogDialog* logDialog_ = nullptr;
  AnimationDialog* animationWindow_ = nullptr;
  PreferencesTabbedDialog* preferencesDialog_ = nullptr;
  AutoGuideDialog* autoGuideDialog_ = nullptr;
  ImageViewer* animationLayer_ = nullptr;  // the layer an open animation records
  int charWidth_ = 10;
  wxDateTime referenceTime_;
  std::unique_ptr<CaptureLifecycle> lifecycle_;  // the watcher's choice and the fate of every capture
  int notices_ = 0;
  LogFile* log_ = nullptr;  // the program's log, which the application object owns
  std::vector<NewImageListener*> newImageListeners_;
  bool noExtensionTold_ = false;  // "no file type chosen" said since it became empty

  wxDECLARE_EVENT_TABLE();
};
