/*
 * Builds and tears down the main window and provides the host services that its layers, dialogs
 * and guider call. The constructor loads the settings and filter presets before it builds any
 * panel, so the folder field and the first page's controls can be filled from them. It then adds
 * the three layer pages, lays out the picture, side panel and bottom bar, and starts the capture
 * lifecycle and the watch timer. The destructor stops the timer and the lifecycle before it writes
 * the settings. New images reach registered listeners through NewImageReady, and viewers are found
 * through the notebook's pages.
 */
#include "gui/app/my_frame.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/hyperlink.h>
#include <wx/slider.h>

#include <algorithm>
#include <cmath>

#include "core/common/log_file.h"
#include "core/common/text.h"
#include "core/guiding/guide_math.h"
#include "core/settings/filter_presets.h"
#include "core/settings/ini_file.h"
#include "core/settings/settings_keys.h"
#include "core/settings/xml_document.h"
#include "gui/animation/animation_dialog.h"
#include "gui/app/log_dialog.h"
#include "gui/app/main_icon.xpm"
#include "gui/app/my_app.h"
#include "gui/canvas/canvas.h"
#include "gui/common/log.h"
#include "gui/common/drop_down_list.h"
#include "gui/common/message.h"
#include "gui/common/style.h"
#include "gui/guiding/auto_guide_dialog.h"
#include "core/common/version.h"

// Control ids to handlers; the handlers live with their group of controls.
wxBEGIN_EVENT_TABLE(MyFrame, wxFrame)
  EVT_COMMAND_SCROLL(ID_RED, MyFrame::OnColourSlider)
  EVT_COMMAND_SCROLL(ID_GREEN, MyFrame::OnColourSlider)
  EVT_COMMAND_SCROLL(ID_BLUE, MyFrame::OnColourSlider)
  EVT_HYPERLINK(ID_COLOUR_SET, MyFrame::OnColourSet)
  EVT_HYPERLINK(ID_COLOUR_RESET, MyFrame::OnColourReset)
  EVT_COMBOBOX(ID_COLOUR_PRESETS, MyFrame::OnColourPreset)
  EVT_COMBOBOX(ID_SHARPEN_ALGORITHM, MyFrame::OnSharpen)
  EVT_COMBOBOX(ID_SHARPEN_STRENGTH, MyFrame::OnSharpen)
  EVT_COMBOBOX(ID_NOISE_REDUCTION, MyFrame::OnNoiseReduction)
  EVT_CHECKBOX(ID_SHOW_DISK_OUTLINE, MyFrame::OnShowDiskOutline)
  EVT_CHECKBOX(ID_BLACKOUT_DISK, MyFrame::OnContrastGamma)
  EVT_COMBOBOX(ID_CONTRAST, MyFrame::OnContrastGamma)
  EVT_COMBOBOX(ID_GAMMA, MyFrame::OnContrastGamma)
  EVT_COMBOBOX(ID_ZOOM, MyFrame::OnZoom)
  EVT_CHECKBOX(ID_SHOW_EARTH, MyFrame::OnShowEarth)
  EVT_CHECKBOX(ID_SHOW_ALIGNMENT_REGION, MyFrame::OnShowAlignmentRegion)
  EVT_CHECKBOX(ID_SHOW_ALIGNMENT_POINTS, MyFrame::OnShowAlignmentPoints)
  EVT_CHECKBOX(ID_SHOW_ROI, MyFrame::OnShowRoi)
  EVT_HYPERLINK(ID_SHOW_LOG, MyFrame::OnShowLog)
  EVT_HYPERLINK(ID_CLEAR_DISK_CIRCLE, MyFrame::OnClearDiskCircle)
  EVT_HYPERLINK(ID_CLEAR_ALIGNMENT_REGION, MyFrame::OnClearAlignmentRegion)
  EVT_HYPERLINK(ID_CLEAR_ROI, MyFrame::OnClearRoi)
  EVT_HYPERLINK(ID_COPY_DISK_CIRCLE, MyFrame::OnCopyDiskCircle)
  EVT_HYPERLINK(ID_COMPOSE_LAYERS, MyFrame::OnComposeLayers)
  EVT_HYPERLINK(ID_CLEAR_IMAGES, MyFrame::OnClearImages)
  EVT_HYPERLINK(ID_PREFERENCES, MyFrame::OnPreferences)
  EVT_HYPERLINK(ID_AUTO_GUIDE, MyFrame::OnAutoGuide)
  EVT_HYPERLINK(ID_USERS_MANUAL, MyFrame::OnUsersManual)
  EVT_BUTTON(ID_RUN, MyFrame::OnRun)
  EVT_BUTTON(ID_FOLDER_CHOOSER, MyFrame::OnChooseFolder)
  EVT_BUTTON(ID_SNAPSHOT, MyFrame::OnSnapshot)
  EVT_BUTTON(ID_SAVE_STACK_16, MyFrame::OnSaveStack16)
  EVT_CHECKBOX(ID_SHOW_QUALITY_PLOT, MyFrame::OnShowQualityPlot)
  EVT_HYPERLINK(ID_SAVE_QUALITY_CSV, MyFrame::OnSaveQualityCsv)
  EVT_BUTTON(ID_ANIMATION_START, MyFrame::OnAnimationStart)
  EVT_TIMER(wxID_ANY, MyFrame::OnTimer)
wxEND_EVENT_TABLE()

MyFrame::MyFrame()
    : wxFrame(nullptr, wxID_ANY, wxEmptyString, wxPoint(50, 50), wxDefaultSize,
              wxDEFAULT_FRAME_STYLE, "frame") {
  {
    wxClientDC dc(this);
    // The width of one "W", less one, becomes the width unit that GetWidthUnit hands out; a
    // negative result falls back to 10.
    charWidth_ = dc.GetTextExtent("W").GetWidth() - 1;
    if (charWidth_ < 0) charWidth_ = 10;
  }
  SetTitle(wxString::Format("%s - version %s", kProductName, kVersion));
  SetIcon(wxIcon(main_xpm));

  // The log is reached only when the application object is a LogOwner; otherwise log_ stays null
  // and the reporters from Log() write nothing.
  if (auto* owner = dynamic_cast<LogOwner*>(wxTheApp)) log_ = &owner->GetLog();
  // The settings file is read from the working directory, not from the program's folder.
  ini_ = std::make_unique<IniFile>(Format("./%s", "Quorvane.ini").c_str());
  LoadSettings();
  LoadFilterPresets();

  wxStatusBar* status = CreateStatusBar(2, wxSTB_DEFAULT_STYLE, wxID_ANY, "status_line");
  // The first field stretches to fill the bar, and the second, which holds the notice count, is
  // 100 pixels wide.
  const int widths[2] = {-1, 100};
  status->SetStatusWidths(2, widths);
  status->Bind(wxEVT_LEFT_DOWN, &MyFrame::OnStatusBarClick, this);
  Bind(wxEVT_CLOSE_WINDOW, &MyFrame::OnCloseWindow, this);

  SetBackgroundColour(kPanelBackground);
  SetForegroundColour(*wxYELLOW);

  wxWindow* bottomBar = CreateBottomBar();
  wxWindow* sidePanel = CreateSidePanel();

  notebook_ = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxSize(500, 500), 0, "notebook");
  // The tabs keep the toolkit's own text colour: yellow on a light tab is unreadable.
  notebook_->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
  notebook_->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &MyFrame::OnPageChanged, this);
  // Only the first page is selected. GetViewerOfKind searches the pages by kind, so this order
  // does not fix which page holds a layer.
  notebook_->AddPage(new ImageTab(notebook_, *this, &layerSettings_, LayerKind::Proms), "Proms", true);
  notebook_->AddPage(new ImageTab(notebook_, *this, &layerSettings_, LayerKind::Surface), "Surface");
  notebook_->AddPage(new ImageTab(notebook_, *this, &layerSettings_, LayerKind::Composite), "Composite");
  // Selecting the first page shows its layer's settings; not every toolkit
  // port reports that first selection as a page change, so load them here.
  LoadControlsFromLayer(GetViewerOfKind(LayerKind::Proms)->GetSettings());

  // The seeing plot, under the picture when asked for.
  qualityPlot_ = new QualityPlot(this, *this);
  qualityPlot_->Hide();

  wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
  wxBoxSizer* middle = new wxBoxSizer(wxHORIZONTAL);
  wxBoxSizer* picture = new wxBoxSizer(wxVERTICAL);
  picture->Add(notebook_, 1, wxEXPAND);
  // Proportion 0 gives all spare height to the notebook; the plot keeps its own height when it is
  // shown.
  picture->Add(qualityPlot_, 0, wxEXPAND | wxTOP, 2);
  middle->Add(picture, 1, wxEXPAND);
  middle->Add(sidePanel, 0, wxEXPAND);
  top->Add(middle, 1, wxEXPAND);
  top->Add(bottomBar, 0, wxALL, 5);
  SetSizerAndFit(top);
  // This must follow SetSizerAndFit, because FitToScreen starts from the fitted size and from the
  // side panel's laid-out sizes.
  FitToScreen();

  // ChangeValue, unlike SetValue, sends no text-changed event while the window is still being
  // built.
  folderField_->ChangeValue(FromText(preferences_.FolderToWatch));

  running_ = false;
  referenceTime_ = wxDateTime(1, wxDateTime::Jan, 2100, 0, 0, 0);
  // Copies into the backup folder across file systems run on a thread of
  // their own; their end and their log lines come back to this window's thread.
  Reporter copyLog;
  copyLog.log = [this](const std::string& line) {
    // The line is captured by value because the copying thread's string may be gone by the time
    // this runs; the write itself happens on the window's thread.
    CallAfter([this, line] { Log().Log(0, "%s", line.c_str()); });
  };
  // The lifecycle's completion work is posted through CallAfter, so it always runs on this
  // window's thread.
  lifecycle_ = std::make_unique<CaptureLifecycle>([this](std::function<void()> done) { CallAfter(std::move(done)); },
                                                  copyLog);
  lifecycle_->SetIncompleteWait(preferences_.IncompleteFileWait);
  // This listens on the folder that the field was just filled with from the preferences.
  lifecycle_->Listen(folderField_->GetValue().utf8_str().data());
  StartWatchTimer();
}

MyFrame::~MyFrame() {
  // The timer stops first so that no watch tick arrives while the members are being torn down.
  timer_.Stop();
  // A copy cut short leaves its original in place; its partial file goes.
  lifecycle_.reset();
  // The log file belongs to the application object and outlives this window, so it must stop
  // mirroring into this window's log dialog.
  if (log_) log_->SetMirror(nullptr);
  SaveSettings();
  // SaveSettings only fills the settings store; Save writes it out, and only then is the store
  // released.
  ini_->Save();
  ini_->Destroy();
}

// Taller than the fitted size when the screen has room, so that the side
// panel shows all its boxes; never taller than the screen's work area (the
// side panel scrolls then). The picture takes the screen's spare width.
void MyFrame::FitToScreen() {
  // If the window is on no display, the first display's work area is used.
  wxRect area = wxDisplay(wxDisplay::GetFromWindow(this) == wxNOT_FOUND ? 0u
                              : unsigned(wxDisplay::GetFromWindow(this))).GetClientArea();
  wxSize size = GetSize();
  // This is how much of the side panel is hidden. For example, a panel that needs 900 pixels but
  // shows 700 gives 200.
  int hidden = sidePanel_->GetVirtualSize().y - sidePanel_->GetClientSize().y;
  int height = size.y + std::max(0, hidden);
  int room = area.GetBottom() - GetPosition().y - 10;
  // For example, if the fitted height is 800, then height is 1000. With the work area's bottom at
  // 1050 and the window's top at 50, room is 990, so height becomes 990.
  if (height > room) height = room;
  const int width = std::max(size.x, area.GetRight() - GetPosition().x - 10);
  // Taking the larger of the two means the window never ends up smaller than its fitted size, even
  // on a short screen.
  SetSize(wxSize(width, std::max(height, size.y)));
}

void MyFrame::LoadSettings() { ::LoadSettings(*ini_, preferences_, layerSettings_); }

void MyFrame::SaveSettings() {
  ImageViewer* proms = GetViewerOfKind(LayerKind::Proms);
  // While the folder field does not exist yet, the folder stored in the preferences is written
  // back unchanged.
  wxString folder = folderField_ ? folderField_->GetValue() : FromText(preferences_.FolderToWatch);
  ::SaveSettings(*ini_, preferences_, folder.utf8_str().data(),
                 proms ? &proms->GetSettings() : nullptr);
}

void MyFrame::LoadFilterPresets() {
  presets_ = std::make_unique<XmlDocument>();
  if (presets_->Load(Format("./%s", "Filters.xml").c_str()) != 0) {
    ShowMessage("Unable to load filters!");
    // A file that fails to load is swapped for an empty document, so GetFilterPresets never
    // returns null after this.
    presets_ = std::make_unique<XmlDocument>();  // nothing of a broken file is used
  }
}

void MyFrame::SetStatus(const wxString& text) { SetStatusText(text, 0); }

// The close box with an animation whose frames are not saved asks first; a
// closing signal (which cannot be refused) does not.
void MyFrame::OnCloseWindow(wxCloseEvent& event) {
  // A Close(true) call, as the signal timer makes, cannot be vetoed, so it skips the question
  // about unsaved animation frames.
  if (event.CanVeto() && animationWindow_ && !animationWindow_->ConfirmClose()) {
    event.Veto();
    return;
  }
  // Skip lets the default handling go on and destroy the window.
  event.Skip();
}

Reporter MyFrame::Log() const {
  Reporter reporter;
  // The level and the file pointer are copied now, so a reporter made earlier keeps the debug
  // level it was made with.
  reporter.debugLevel = preferences_.DebugLogLevel;
  LogFile* file = log_;
  reporter.log = [file](const std::string& line) {
    if (file) file->Write("%s", line.c_str());
  };
  return reporter;
}

void MyFrame::GetImageSize(int& width, int& height) const {
  width = imageWidth_;
  height = imageHeight_;
}

void MyFrame::SetImageSize(int width, int height) {
  imageWidth_ = width;
  imageHeight_ = height;
}

std::string MyFrame::GetSelectedEquipment() const {
  return equipmentBox_ ? std::string(equipmentBox_->GetValue().utf8_str().data()) : std::string();
}

void MyFrame::ShowZoom(float zoom) {
  // For example, a zoom of 0.5 selects "50%", and a zoom of 0.999 is truncated to "99%".
  zoomBox_->SetSelection(zoomBox_->FindString(wxString::Format("%d%%", int(std::trunc(zoom * 100.0f)))));
}

void MyFrame::AddNewImageListener(NewImageListener* listener) { newImageListeners_.push_back(listener); }

void MyFrame::RemoveNewImageListener(NewImageListener* listener) {
  // Erase-remove drops every copy of the listener, so one that was added twice is removed
  // completely.
  newImageListeners_.erase(std::remove(newImageListeners_.begin(), newImageListeners_.end(), listener),
                           newImageListeners_.end());
}

void MyFrame::NewImageReady(ImageViewer& layer) {
  // A listener may remove itself while it is told.
  const std::vector<NewImageListener*> listeners = newImageListeners_;
  for (NewImageListener* listener : listeners) {
    // This skips a listener that an earlier listener removed in the same pass.
    if (std::find(newImageListeners_.begin(), newImageListeners_.end(), listener) != newImageListeners_.end())
      listener->OnNewImage(layer);
  }
}

void MyFrame::AnimationFinished() {
  // The animation window stops getting new images before the pointer to it is cleared.
  if (animationWindow_) RemoveNewImageListener(animationWindow_);
  animationWindow_ = nullptr;
  // Clear the flag of the layer the animation was started on, which need not
  // be the page selected now.
  if (animationLayer_) animationLayer_->SetAnimationActive(false);
  animationLayer_ = nullptr;
  // The start button is enabled again only here, once the animation has ended.
  animationStartButton_->Enable(true);
}

void MyFrame::AutoGuideClosed() {
  if (autoGuideDialog_) RemoveNewImageListener(autoGuideDialog_);
  autoGuideDialog_ = nullptr;
}

// The driver id is kept in the preferences, which SaveSettings writes when the window closes.
void MyFrame::RememberMount(const std::string& driverId) { CopyText(preferences_.Mount, driverId.c_str()); }

void MyFrame::RememberCalibration(const Calibration& c) {
  preferences_.CalibrationRAX = c.raX;
  preferences_.CalibrationRAY = c.raY;
  preferences_.CalibrationDecX = c.decX;
  preferences_.CalibrationDecY = c.decY;
}

ImageViewer* MyFrame::GetViewer(int page) const {
  // This gives null when there is no notebook or the page is out of range, including the -1 that
  // GetSelection returns when nothing is selected.
  if (!notebook_ || page < 0 || page >= int(notebook_->GetPageCount())) return nullptr;
  // A page that is not an ImageTab gives null instead of a viewer.
  ImageTab* tab = dynamic_cast<ImageTab*>(notebook_->GetPage(page));
  return tab ? tab->GetViewer() : nullptr;
}

ImageViewer* MyFrame::GetCurrentViewer() const {
  return notebook_ ? GetViewer(notebook_->GetSelection()) : nullptr;
}

ImageViewer* MyFrame::GetViewerOfKind(LayerKind kind) const {
  // This returns the viewer of the first page whose layer has the kind asked for, or null if none
  // does.
  for (int page = 0; notebook_ && page < int(notebook_->GetPageCount()); ++page) {
    ImageViewer* viewer = GetViewer(page);
    if (viewer && viewer->GetKind() == kind) return viewer;
  }
  return nullptr;
}
