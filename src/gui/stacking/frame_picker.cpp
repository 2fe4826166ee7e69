/*
 * Builds a ten-by-ten contact sheet of thumbnails once, in FramePicker's constructor, and lets the
 * user zoom, pan and mark it; marks live in a fixed array of kPickableFrames flags. Painting
 * scales the sheet by zoom_ and offsets it by the pan, and Toggle inverts the same mapping to find
 * the clicked cell. FramePickerDialog empties the caller's vector at once and fills it in Confirm
 * with the marked indices, cut to the maximum.
 */
#include "gui/stacking/frame_picker.h"

#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/display.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/sizer.h>

#include <algorithm>
#include <memory>

#include "core/stacking/ser_reader.h"
#include "gui/common/style.h"

wxBEGIN_EVENT_TABLE(FramePicker, wxScrolledWindow)
  EVT_PAINT(FramePicker::OnPaint)
  EVT_ERASE_BACKGROUND(FramePicker::OnEraseBackground)
  EVT_MOUSEWHEEL(FramePicker::OnWheel)
  EVT_LEFT_DOWN(FramePicker::OnLeftDown)
  EVT_LEFT_UP(FramePicker::OnLeftUp)
  EVT_MOTION(FramePicker::OnMotion)
  EVT_LEFT_DCLICK(FramePicker::OnLeftDoubleClick)
  EVT_CHAR(FramePicker::OnChar)
wxEND_EVENT_TABLE()

ImageRegion FramePicker::ThumbnailSquare(const ImageRegion& a) {
  // A region at (100, 50) of 200 by 80 centres on (200, 90) and gives the square at (160, 50), 80
  // by 80.
  const int cx = a.x + a.width / 2, cy = a.y + a.height / 2, s = std::min(a.width, a.height);
  return ImageRegion{cx - s / 2, cy - s / 2, s, s};
}

FramePicker::FramePicker(wxWindow* parent, const SER_Reader& reader, const ImageRegion& alignment, int side)
    : wxScrolledWindow(parent, wxID_ANY, wxDefaultPosition, wxSize(side, side)),
      frameCount_(reader.FrameCount()),
      region_(ThumbnailSquare(alignment)) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetMinSize(wxSize(side, side));
  // One tenth of the canvas width per thumbnail, at least 1: a 720-pixel canvas gives 72.
  thumbSize_ = std::max(1, GetClientSize().x / 10);
  const int t = thumbSize_;
  wxImage sheet(10 * t, 10 * t, true);  // black
  // s is at least 1 so the grey buffer is never empty, even for a degenerate region.
  const int s = std::max(region_.width, 1);
  std::vector<uint8_t> grey(size_t(s) * size_t(s));
  const int frames = std::min(frameCount_, kPickableFrames);
  for (int k = 0; k < frames; ++k) {
    // Only the rows of the square are read: a hundred frames in a moment.
    if (region_.width <= 0 || !reader.ReadRegionGrey(k, region_, grey.data())) break;
    wxImage thumb(s, s, false);
    uint8_t* rgb = thumb.GetData();
    // Each grey byte is copied into red, green and blue.
    for (size_t i = 0; i < grey.size(); ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = grey[i];
    // Frame 23 goes to column 3, row 2.
    sheet.Paste(thumb.Scale(t, t, wxIMAGE_QUALITY_NORMAL), (k % 10) * t, (k / 10) * t);
  }
  sheet_ = wxBitmap(sheet);
}

std::vector<int> FramePicker::GetSelection() const {
  std::vector<int> frames;
  for (int i = 0; i < kPickableFrames; ++i) {
    if (selected_[i]) frames.push_back(i);
  }
  return frames;
}

bool FramePicker::Toggle(int x, int y) {
  const float t = float(thumbSize_);
  // The position has the pan removed, then the zoom, then is divided by the cell size: zoom 2, no
  // pan, cell 72 and x 300 give 300 / 2 / 72 = 2.08, column 2.
  const float colF = float(x - panX_) / zoom_ / t, rowF = float(y - panY_) / zoom_ / t;
  // floor keeps positions just left of or above the sheet negative, so they are refused rather
  // than taken as cell 0.
  const int col = int(std::floor(colF)), row = int(std::floor(rowF));
  if (col < 0 || col > 9 || row < 0 || row > 9) return false;
  const int index = row * 10 + col;
  // A cell past the video's last frame is on the grid but has no frame: nothing is marked, yet it
  // counts as a toggle and hides the hint.
  if (index < frameCount_) selected_[index] = !selected_[index];
  selectionChanged_ = true;
  return true;
}

void FramePicker::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  dc.SetBrush(*wxBLACK_BRUSH);
  dc.SetPen(*wxBLACK_PEN);
  dc.DrawRectangle(0, 0, size.x, size.y);
  std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::CreateFromUnknownDC(dc));
  if (!gc) return;
  gc->PushState();
  gc->Scale(zoom_, zoom_);
  // Dividing by zoom_ undoes the context's scale, so the sheet's corner lands on screen at the pan
  // offset that Toggle subtracts.
  const double x0 = panX_ / zoom_, y0 = panY_ / zoom_;
  gc->DrawBitmap(sheet_, x0, y0, sheet_.GetWidth(), sheet_.GetHeight());
  gc->SetBrush(*wxTRANSPARENT_BRUSH);
  gc->SetPen(wxPen(wxColour(0, 255, 0), 2, wxPENSTYLE_SOLID));
  for (int i = 0; i < kPickableFrames; ++i) {
    if (selected_[i]) gc->DrawRectangle(x0 + (i % 10) * thumbSize_, y0 + (i / 10) * thumbSize_, thumbSize_, thumbSize_);
  }
  gc->PopState();
  // Drawn after PopState, the hint is unscaled at the top left and stays until the first toggle.
  if (!selectionChanged_) {
    const wxString hint = "Shift-left click to select or unselect a frame";
    gc->SetFont(CourierNew(14), *wxWHITE);
    wxDouble w = 0, h = 0;
    gc->GetTextExtent(hint, &w, &h);
    gc->SetBrush(*wxBLACK_BRUSH);
    gc->SetPen(*wxTRANSPARENT_PEN);
    gc->DrawRectangle(0, 0, w, h);
    gc->DrawText(hint, 0, 0);
  }
}

void FramePicker::OnWheel(wxMouseEvent& event) {
  zoom_ += event.GetWheelRotation() > 0 ? 0.1f : -0.1f;
  // Each wheel step changes zoom by 0.1, and zoom never goes below 0.1.
  if (zoom_ <= 0.1f) zoom_ = 0.1f;
  Refresh(false);
}

void FramePicker::OnLeftDown(wxMouseEvent& event) {
  SetFocus();
  // A shift-click off the grid does nothing; any other press, toggled or not, starts a drag from
  // this point.
  if (event.ShiftDown() && !Toggle(event.GetX(), event.GetY())) return;
  lastMouseX_ = event.GetX();
  lastMouseY_ = event.GetY();
  Refresh(true);
}

void FramePicker::OnLeftUp(wxMouseEvent&) {
  if (lastMouseX_ < 0) return;
  // -1 marks that no drag is under way.
  lastMouseX_ = lastMouseY_ = -1;
  Refresh(true);
}

void FramePicker::OnMotion(wxMouseEvent& event) {
  if (!event.Dragging() || lastMouseX_ < 0) return;
  // The pan moves by the mouse delta in screen pixels, whatever the zoom.
  panX_ += event.GetX() - lastMouseX_;
  panY_ += event.GetY() - lastMouseY_;
  lastMouseX_ = event.GetX();
  lastMouseY_ = event.GetY();
  Refresh(true);
}

void FramePicker::OnLeftDoubleClick(wxMouseEvent& event) {
  Toggle(event.GetX(), event.GetY());
  Refresh(true);
}

void FramePicker::OnChar(wxKeyEvent&) { Refresh(false); }

// ---- the dialog ----

namespace {

wxString PickerTitle(int frames) {
  if (frames <= kPickableFrames) return "Pick the best frames";
  return wxString::Format("Pick the best frames (the first %d of %d can be picked)", kPickableFrames, frames);
}

int CanvasSide(wxWindow* parent) {
  const int display = wxDisplay::GetFromWindow(parent);
  // Falls back to the first display when the parent is on none.
  const wxRect screen = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetGeometry();
  // Two thirds of the screen's smaller side: 1920 by 1080 gives 720.
  return 2 * std::min(screen.width, screen.height) / 3;
}

}  // namespace

FramePickerDialog::FramePickerDialog(wxWindow* parent, const SER_Reader& reader, const ImageRegion& alignment,
                                     int maximum, std::vector<int>& frames)
    : wxDialog(parent, wxID_ANY, PickerTitle(reader.FrameCount()), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxCLOSE_BOX | wxRESIZE_BORDER),
      maximum_(maximum),
      frames_(frames) {
  // Emptied before anything else, so Cancel or the close box leave it empty.
  frames_.clear();
  picker_ = new FramePicker(this, reader, alignment, CanvasSide(parent));
  wxBoxSizer* column = new wxBoxSizer(wxVERTICAL);
  column->Add(picker_, 1, wxEXPAND);
  wxBoxSizer* buttons = new wxBoxSizer(wxHORIZONTAL);
  wxButton* ok = new wxButton(this, wxID_OK, "Ok");
  buttons->Add(ok, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  column->Add(buttons, 0, wxALIGN_RIGHT);
  SetSizerAndFit(column);
  column->SetSizeHints(this);
  Centre();
  ok->Bind(wxEVT_BUTTON, &FramePickerDialog::OnOk, this);
}

void FramePickerDialog::Confirm() {
  frames_ = picker_->GetSelection();
  // The selection is ascending, so cutting it keeps the lowest-numbered frames.
  if (int(frames_.size()) > maximum_) frames_.resize(size_t(maximum_));
  // EndModal applies only while the dialog is shown modally.
  if (IsModal()) EndModal(wxID_OK);
}
