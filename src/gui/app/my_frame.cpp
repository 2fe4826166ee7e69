#include "gui/app/my_frame.h"

#include <wx/dcclient.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>

#include "core/canvas/zoom.h"
#include "gui/app/log_dialog.h"
#include "gui/app/version.h"
#include "gui/canvas/canvas.h"

wxBEGIN_EVENT_TABLE(MyFrame, wxFrame)
  EVT_TIMER(wxID_ANY, MyFrame::OnTimer)
wxEND_EVENT_TABLE()

MyFrame::MyFrame()
    : wxFrame(nullptr, wxID_ANY, wxEmptyString, wxPoint(50, 50), wxDefaultSize,
              wxDEFAULT_FRAME_STYLE, "frame") {
  {
    wxClientDC dc(this);
    charWidth_ = dc.GetTextExtent("W").GetWidth() - 1;
    if (charWidth_ < 0) charWidth_ = 10;
  }
  SetTitle(wxString::Format("%s - version %s", kProductName, kVersion));

  LoadSettings();

  wxStatusBar* status = CreateStatusBar(2, wxSTB_DEFAULT_STYLE, wxID_ANY, "status_line");
  const int widths[2] = {-1, 100};
  status->SetStatusWidths(2, widths);

  SetBackgroundColour(wxColour(80, 80, 80));

  notebook_ = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxSize(500, 500), 0, "notebook");
  notebook_->AddPage(new ImageTab(notebook_, &layerSettings_, LayerKind::Proms), "Proms", true);
  notebook_->AddPage(new ImageTab(notebook_, &layerSettings_, LayerKind::Surface), "Surface");
  notebook_->AddPage(new ImageTab(notebook_, &layerSettings_, LayerKind::Composite), "Composite");
  notebook_->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &MyFrame::OnPageChanged, this);

  wxBoxSizer* top = new wxBoxSizer(wxVERTICAL);
  top->Add(notebook_, 1, wxEXPAND);
  SetSizerAndFit(top);

  running_ = false;
  referenceTime_ = wxDateTime(1, wxDateTime::Jan, 2100, 0, 0, 0);
  timer_.SetOwner(this);
  int period = preferences_.SleepInterval > 0 ? preferences_.SleepInterval : 1;
  timer_.Start(period * 1000);
}

MyFrame::~MyFrame() {
  timer_.Stop();
  SaveSettings();
}

void MyFrame::LoadSettings() {
  preferences_ = Preferences{};
  layerSettings_ = LayerSettings{};
  layerSettings_.zoom = NormaliseZoom(layerSettings_.zoom);
}

void MyFrame::SaveSettings() {}

void MyFrame::SetStatus(const wxString& text) { SetStatusText(text, 0); }

void MyFrame::SetImageSize(int width, int height) {
  imageWidth_ = width;
  imageHeight_ = height;
}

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

void MyFrame::OnPageChanged(wxBookCtrlEvent& event) { event.Skip(); }

void MyFrame::OnTimer(wxTimerEvent&) {}
