// The main window's commands: the buttons and links that do more than set
// a layer parameter.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/hyperlink.h>
#include <wx/notebook.h>
#include <wx/process.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "core/common/deep_files.h"
#include "core/common/log_file.h"
#include "core/common/text.h"
#include "core/stacking/stack_quality.h"
#include "gui/app/log_dialog.h"
#include "gui/app/my_app.h"
#include "gui/app/my_frame.h"
#include "gui/canvas/canvas.h"
#include "gui/common/log.h"
#include "gui/common/message.h"
#include "gui/guiding/auto_guide_dialog.h"
#include "gui/settings/preferences_dialog.h"

namespace {

// "FOLDER/2026-12-15_21-05-09.EXT": the local date and time, every ":" from
// the sixth character of the whole name on turned into "-".
std::string SnapshotName(const char* folder, const char* extension) {
  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char date[32], clock[32];
  strftime(date, sizeof date, "%Y-%m-%d", &local);
  strftime(clock, sizeof clock, "%H:%M:%S", &local);
  std::string name = Format("%s/%s_%s.%s", folder, date, clock, extension);
  for (size_t i = 5; i < name.size(); ++i) {
    if (name[i] == ':') name[i] = '-';
  }
  return name;
}

// Saves image under path through a temporary name in the same folder, so
// that a failed save never leaves a part of a file under the final name.
bool SaveWhole(const wxImage& image, const std::string& path, wxBitmapType type) {
  const std::string temporary = path + ".part";
  bool ok;
  {
    wxLogNull quiet;
    ok = image.SaveFile(wxString::FromUTF8(temporary.c_str()), type);
  }
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) unlink(temporary.c_str());
  return ok;
}

// Reports a viewer that could not open the manual (a handler that exits
// with an error, as xdg-open does when nothing can show a PDF).
class ManualViewer : public wxProcess {
 public:
  explicit ManualViewer(wxWindow* parent) : parent_(parent) {}
  void OnTerminate(int, int status) override {
    if (status != 0) ShowNoPdfViewer(parent_);
    delete this;
  }
  static void ShowNoPdfViewer(wxWindow* parent) {
    ShowMessage(
        "You don't appear to have an application installed that can view pdf files.\n"
        "Install a PDF viewer from your distribution's packages (for instance Evince or Okular) and try again.",
        wxOK | wxICON_EXCLAMATION, parent);
  }

 private:
  wxWindow* parent_;
};

}  // namespace

void MyFrame::OnSnapshot(wxCommandEvent&) {
  if (preferences_.SnapshotFolder[0] == '\0') {
    ShowMessage("Please go to Prefenences and specify a folder to save your snapshots to.");
    return;
  }
  ImageViewer* viewer = GetCurrentViewer();
  if (!viewer) return;
  const bool fullImage = wxGetKeyState(WXK_SHIFT);
  const std::string path = SnapshotName(preferences_.SnapshotFolder, fullImage ? "png" : "jpg");
  const wxImage& processed = viewer->GetProcessedImage();
  if (!processed.IsOk()) {
    ShowMessage("This tab doesn't have an image to save!");
    return;
  }
  bool saved;
  if (fullImage) {
    saved = SaveWhole(processed, path, wxBITMAP_TYPE_PNG);
  } else {
    // What the window shows, drawn off the screen by the paint code itself,
    // so that a covered window or a missing compositor make no difference.
    const wxSize size = viewer->GetClientSize();
    wxBitmap view(std::max(size.x, 1), std::max(size.y, 1), 24);
    {
      wxMemoryDC dc(view);
      viewer->Render(dc, size, preferences_.DebugLogLevel);
    }
    saved = SaveWhole(view.ConvertToImage(), path, wxBITMAP_TYPE_JPEG);
  }
  if (!saved) {
    ShowMessage(wxString::Format("Unable to save the snapshot '%s'!\nPlease check that the snapshot folder exists "
                                 "and can be written to.",
                                 FromText(path.c_str())));
    return;
  }
  Log().Log(0, "Snapshot saved to '%s'", path.c_str());
  SetStatus(wxString::Format("Snapshot saved to '%s'", FromText(path.c_str())));
}

void MyFrame::StackRated(const StackQuality& quality) {
  if (!qualitySeries_.Add(quality)) return;
  if (qualityPlot_) qualityPlot_->Refresh();
}

void MyFrame::OnShowQualityPlot(wxCommandEvent&) {
  qualityPlot_->Show(showPlotBox_->GetValue());
  Layout();
}

void MyFrame::OnSaveQualityCsv(wxHyperlinkEvent&) {
  if (preferences_.SnapshotFolder[0] == '\0') {
    ShowMessage("Please go to Prefenences and specify a folder to save your snapshots to.");
    return;
  }
  if (qualitySeries_.Empty()) {
    ShowMessage("No video of this session has been rated yet: there is no quality to save!\n"
                "Videos are rated when they are stacked with an alignment region in a \"Best\" or \"All\" mode.");
    return;
  }
  std::string path = SnapshotName(preferences_.SnapshotFolder, "csv");
  path.insert(path.rfind('.'), "_quality");
  std::string error;
  if (!WriteTextFileWhole(path, qualitySeries_.Csv(), error)) {
    ShowMessage(wxString::Format("Unable to save the quality CSV!\n%s\nPlease check that the snapshot folder "
                                 "exists and can be written to.",
                                 FromText(error.c_str())));
    return;
  }
  Log().Log(0, "Quality CSV saved to '%s'", path.c_str());
  SetStatus(wxString::Format("Quality CSV saved to '%s'", FromText(path.c_str())));
}

void MyFrame::OnSaveStack16(wxCommandEvent&) {
  if (preferences_.SnapshotFolder[0] == '\0') {
    ShowMessage("Please go to Prefenences and specify a folder to save your snapshots to.");
    return;
  }
  ImageViewer* viewer = GetCurrentViewer();
  if (!viewer) return;
  if (viewer->GetDeepImage().Empty()) {
    ShowMessage("This tab doesn't have a stack to save!");
    return;
  }
  const char* type = strcmp(preferences_.Stack16FileType, "png") == 0 ? "png" : "fits";
  std::string path = SnapshotName(preferences_.SnapshotFolder, type);
  path.insert(path.rfind('.'), "_stack16");
  std::string error;
  if (!WriteDeepImageFile(path, viewer->GetDeepImage(), error)) {
    ShowMessage(wxString::Format("Unable to save the 16-bit stack!\n%s\nPlease check that the snapshot folder "
                                 "exists and can be written to.",
                                 FromText(error.c_str())));
    return;
  }
  Log().Log(0, "16-bit stack saved to '%s'", path.c_str());
  SetStatus(wxString::Format("16-bit stack saved to '%s'", FromText(path.c_str())));
}

void MyFrame::OnClearRoi(wxHyperlinkEvent&) {
  if (animationWindow_) {
    ShowMessage("The ROI can't be cleared until your animation is completed!");
    return;
  }
  if (ImageViewer* viewer = GetCurrentViewer()) viewer->ClearRoi(true);
}

void MyFrame::OnClearAlignmentRegion(wxHyperlinkEvent&) {
  if (ImageViewer* viewer = GetCurrentViewer()) viewer->ClearAlignmentRegion(true);
}

void MyFrame::OnClearDiskCircle(wxHyperlinkEvent&) {
  if (ImageViewer* viewer = GetCurrentViewer()) viewer->ClearDiskCircle(true);
}

void MyFrame::OnCopyDiskCircle(wxHyperlinkEvent&) {
  ImageViewer* current = GetCurrentViewer();
  if (!current) return;
  if (current->GetKind() == LayerKind::Composite) {
    ShowMessage("Please select either the prom or surface image.");
    return;
  }
  // Whichever page is selected, the circle goes from the prominence layer to the surface layer.
  ImageViewer* proms = GetViewerOfKind(LayerKind::Proms);
  ImageViewer* surface = GetViewerOfKind(LayerKind::Surface);
  if (proms->GetSettings().disk.radius == 0) {
    ShowMessage("You must define a disk circle on the PROM layer first!");
    return;
  }
  surface->CopyDiskCircle(proms->GetSettings());
}

void MyFrame::OnComposeLayers(wxHyperlinkEvent&) {
  ImageViewer* proms = GetViewerOfKind(LayerKind::Proms);
  ImageViewer* surface = GetViewerOfKind(LayerKind::Surface);
  if (proms->GetSettings().disk.radius == 0 || surface->GetSettings().disk.radius == 0) {
    ShowMessage("You must define a disk circle for the proms and surface!");
    return;
  }
  GetViewerOfKind(LayerKind::Composite)->ComposeLayers(*proms, *surface);
}

void MyFrame::OnClearImages(wxHyperlinkEvent&) {
  for (LayerKind kind : {LayerKind::Proms, LayerKind::Surface, LayerKind::Composite}) {
    if (ImageViewer* viewer = GetViewerOfKind(kind)) viewer->ClearImages();
  }
  SetImageSize(0, 0);
  Log().Log(0, "Images cleared: the next capture may have any size");
  SetStatus("Images cleared: the next capture may have any size");
}

// Opens "Quorvane.pdf" of the program's folder with the desktop's handler,
// started with an argument vector (no shell reads the path).
void MyFrame::OnUsersManual(wxHyperlinkEvent&) {
  MyApp* app = dynamic_cast<MyApp*>(wxTheApp);
  const std::string manual = Format("%s/%s", app ? app->GetApplicationDirectory() : ".", "Quorvane.pdf");
  wxBusyCursor busy;
  const char* argv[] = {"xdg-open", manual.c_str(), nullptr};
  ManualViewer* viewer = new ManualViewer(this);
  if (access(manual.c_str(), R_OK) != 0) {
    delete viewer;
    Log().Log(0, "The user's manual is missing: '%s'", manual.c_str());
    ShowMessage(Format("The user's manual is missing:\n%s", manual.c_str()).c_str());
    return;
  }
  if (wxExecute(const_cast<char**>(argv), wxEXEC_ASYNC, viewer) <= 0) {
    delete viewer;
    ManualViewer::ShowNoPdfViewer(this);
  }
}

void MyFrame::ShowLog() {
  if (logDialog_) {
    logDialog_->Raise();
    return;
  }
  logDialog_ = new LogDialog(this, [this] { OnLogDialogClosed(); });
  // The run's earlier lines, with their times; from now on every logged
  // line is mirrored into the window.
  if (log_) {
    LogDialog* dialog = logDialog_;
    dialog->AppendEarlierLines(log_->SessionText());
    log_->SetMirror([dialog](const char* text) { dialog->AppendLine(text); });
  }
  logDialog_->Show();
}

void MyFrame::OnLogDialogClosed() {
  if (log_) log_->SetMirror(nullptr);
  logDialog_ = nullptr;
}

void MyFrame::OnShowLog(wxHyperlinkEvent&) { ShowLog(); }


// The auto-guide dialog, which guides on every new image of the selected
// layer. It opens whether or not "Run" is pressed: the mount can be chosen
// and connected before the captures come.
void MyFrame::OnAutoGuide(wxHyperlinkEvent&) {
  if (autoGuideDialog_) {
    autoGuideDialog_->Raise();
    return;
  }
  autoGuideDialog_ = new AutoGuideDialog(this, *this);
  AddNewImageListener(autoGuideDialog_);
  autoGuideDialog_->Show();
}

// The animation window, recording the ROI of the selected layer.
void MyFrame::OnAnimationStart(wxCommandEvent&) {
  ImageViewer* viewer = GetCurrentViewer();
  if (!viewer) return;
  const ImageRegion roi = viewer->GetRoi();
  if (roi.width <= 0 || roi.height <= 0) {
    ShowMessage("Please define a region of interest first!");
    return;
  }
  ImageRegion alignment;
  if (!viewer->GetAlignmentRegion(alignment)) {
    ShowMessage("Please define an alignment region first!");
    return;
  }
  viewer->SetAnimationActive(true);
  animationLayer_ = viewer;
  animationStartButton_->Enable(false);
  animationWindow_ = new AnimationDialog(this, *this, &viewer->GetProcessedImage(), roi, viewer->GetSettings().zoom);
  AddNewImageListener(animationWindow_);
  animationWindow_->Show();
}

wxRect MyFrame::GetPictureArea() const { return notebook_->GetScreenRect(); }

std::string MyFrame::GetApplicationFolder() const {
  MyApp* app = dynamic_cast<MyApp*>(wxTheApp);
  return app ? app->GetApplicationDirectory() : ".";
}

// The preferences dialog, editing this window's Preferences in place.
void MyFrame::OnPreferences(wxHyperlinkEvent&) {
  if (preferencesDialog_) {
    preferencesDialog_->Raise();
    return;
  }
  preferencesDialog_ = new PreferencesTabbedDialog(this, preferences_, charWidth_, [this] {
    preferencesDialog_ = nullptr;
    lifecycle_->SetIncompleteWait(preferences_.IncompleteFileWait);
  });
  preferencesDialog_->SetApplied([this] {
    lifecycle_->SetIncompleteWait(preferences_.IncompleteFileWait);
    noExtensionTold_ = false;  // said again at the next tick if still so
    Log().Log(0, "Preferences applied");
    SetStatus("Preferences applied");
  });
  preferencesDialog_->Show();
}
