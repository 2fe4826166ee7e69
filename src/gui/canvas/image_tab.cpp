#include <wx/sizer.h>

#include "gui/canvas/canvas.h"

ImageTab::ImageTab(wxWindow* notebook, LayerHost& host, const LayerSettings* initial, LayerKind kind)
    : wxPanel(notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE) {
  viewer_ = new ImageViewer(this, host, initial, kind);
  wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(viewer_, 1, wxEXPAND);
  SetSizer(sizer);
  Bind(wxEVT_SIZE, &ImageTab::OnSize, this);
}

// The layer fills the page; it is painted anew at its new size.
void ImageTab::OnSize(wxSizeEvent& event) {
  viewer_->SetSize(GetClientSize());
  viewer_->Refresh(true);
  event.Skip();
}
