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

#include <algorithm>
#include <cmath>

#include "core/common/text.h"
#include "core/settings/filter_presets.h"
#include "core/settings/ini_file.h"
#include "core/settings/settings_keys.h"
#include "core/settings/xml_document.h"
#include "gui/app/log_dialog.h"
#include "gui/app/main_icon.xpm"
#include "gui/app/message.h"
#include "gui/app/version.h"
#include "gui/canvas/canvas.h"

MyFrame::MyFrame()
    : wxFrame(nullptr, wxID_ANY, wxEmptyString, wxPoint(50, 50), wxDefaultSize,
              wxDEFAULT_FRAME_STYLE, "frame") {
  {
    wxClientDC dc(this);
    charWidth_ = dc.GetTextExtent("W").GetWidth() - 1;
    if (charWidth_ < 0) charWidth_ = 10;
  }
  SetTitle(wxString::Format("%s - version %s", kProductName, kVersion));
  SetIcon(wxIcon(main_xpm));

  ini_ = std::make_unique<IniFile>(Format("./%s", "Quorvane.ini").c_str());
  LoadSettings();
  LoadFilterPresets();

  wxStatusBar* status = CreateStatusBar(2, wxSTB_DEFAULT_STYLE, wxID_ANY, "status_line");
  const int widths[2] = {-1, 100};
  status->SetStatusWidths(2, widths);

  SetBackgroundColour(wxColour(80, 80, 80));
  SetForegroundColour(*wxYELLOW);

  wxWindow* bottomBar = CreateBottomBar();
  wxWindow* sidePanel = CreateSidePanel();

  notebook_ = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxSize(500, 500), 0, "notebook");
  // The tabs keep the toolkit's own text colour: yellow on a light tab is unreadable.
  notebook_->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
  notebook_->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &MyFrame::OnPageChanged, this);
  notebook_->AddPage(new ImageTab(notebook_, &layerSettings_, LayerKind::Proms), "Proms", true);
  notebook_->AddPage(new ImageTab(notebook_, &layerSettings_, LayerKind::Surface), "Surface");
  notebook_->AddPage(new ImageTab(notebook_, &layerSettings_, LayerKind::Composite), "Composite");
  // Selecting the first page shows its layer's settings; not every toolkit
  // port reports that first selection as a page change, so load them here.
  LoadControlsFromLayer(GetViewer(0)->GetSettings());

  wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
  wxBoxSizer* middle = new wxBoxSizer(wxHORIZONTAL);
  middle->Add(notebook_, 1, wxEXPAND);
  middle->Add(sidePanel, 0, wxEXPAND);
  top->Add(middle, 1, wxEXPAND);
  top->Add(bottomBar, 0, wxALL, 5);
  SetSizerAndFit(top);
  FitToScreen();

  folderField_->ChangeValue(FromText(preferences_.FolderToWatch));

  running_ = false;
  referenceTime_ = wxDateTime(1, wxDateTime::Jan, 2100, 0, 0, 0);
  timer_.SetOwner(this);
  // A period of 0 or less would stop the timer: watch every second instead.
  int period = preferences_.SleepInterval > 0 ? preferences_.SleepInterval : 1;
  timer_.Start(period * 1000);
}

MyFrame::~MyFrame() {
  timer_.Stop();
  SaveSettings();
  ini_->Save();
  ini_->Destroy();
}

// Taller than the fitted size when the screen has room, so that the side
// panel shows all its boxes; never taller than the screen's work area (the
// side panel scrolls then).
void MyFrame::FitToScreen() {
  wxRect area = wxDisplay(wxDisplay::GetFromWindow(this) == wxNOT_FOUND ? 0u
                              : unsigned(wxDisplay::GetFromWindow(this))).GetClientArea();
  wxSize size = GetSize();
  int hidden = sidePanel_->GetVirtualSize().y - sidePanel_->GetClientSize().y;
  int height = size.y + std::max(0, hidden);
  int room = area.GetBottom() - GetPosition().y - 10;
  if (height > room) height = room;
  if (height > size.y) SetSize(wxSize(size.x, height));
}

void MyFrame::LoadSettings() { ::LoadSettings(*ini_, preferences_, layerSettings_); }

void MyFrame::SaveSettings() {
  ImageViewer* proms = GetViewer(0);
  wxString folder = folderField_ ? folderField_->GetValue() : FromText(preferences_.FolderToWatch);
  ::SaveSettings(*ini_, preferences_, folder.utf8_str().data(),
                 proms ? &proms->GetSettings() : nullptr);
}

void MyFrame::LoadFilterPresets() {
  presets_ = std::make_unique<XmlDocument>();
  if (presets_->Load(Format("./%s", "Filters.xml").c_str()) != 0) {
    ShowMessage("Unable to load filters!");
  }
}

MyFrame* GetMainWindow() {
  return wxTheApp ? dynamic_cast<MyFrame*>(wxTheApp->GetTopWindow()) : nullptr;
}

void MyFrame::SetStatus(const wxString& text) { SetStatusText(text, 0); }

void MyFrame::SetImageSize(int width, int height) {
  imageWidth_ = width;
  imageHeight_ = height;
}

const char* MyFrame::GetSelectedEquipment() {
  static char buffer[128];
  CopyText(buffer, equipmentBox_ ? equipmentBox_->GetValue().utf8_str().data() : "");
  return buffer;
}

void MyFrame::ShowZoom(float zoom) {
  zoomBox_->SetSelection(zoomBox_->FindString(wxString::Format("%d%%", int(std::trunc(zoom * 100.0f)))));
}

// The animation and auto-guide windows announce themselves here once they exist.
void MyFrame::ImageReadyForAnimation() {}

void MyFrame::ImageReadyForGuiding() {}

void MyFrame::AnimationFinished() {
  animationWindow_ = nullptr;
  // Clear the flag of the layer the animation was started on, which need not
  // be the page selected now.
  if (animationLayer_) animationLayer_->SetAnimationActive(false);
  animationLayer_ = nullptr;
  animationStartButton_->Enable(true);
}

void MyFrame::AutoGuideClosed() { autoGuideDialog_ = nullptr; }

ImageViewer* MyFrame::GetViewer(int page) const {
  if (!notebook_ || page < 0 || page >= int(notebook_->GetPageCount())) return nullptr;
  ImageTab* tab = dynamic_cast<ImageTab*>(notebook_->GetPage(page));
  return tab ? tab->GetViewer() : nullptr;
}

ImageViewer* MyFrame::GetCurrentViewer() const {
  return notebook_ ? GetViewer(notebook_->GetSelection()) : nullptr;
}

void MyFrame::ShowLog() {
  if (logDialog_) {
    logDialog_->Raise();
    return;
  }
  logDialog_ = new LogDialog(this);
  logDialog_->Show();
}
