// Working on a layer by hand: panning and zooming the view, drawing the ROI
// and the alignment region with a rubber band, placing edge points and
// dragging the disk circle, placing the Earth picture, dropping a file.
//
// Alt is taken by many Linux window managers for moving windows, so the
// middle button does what Alt does: a middle drag draws the alignment
// region, a middle click places an edge point.
#include <wx/dcclient.h>
#include <wx/utils.h>

#include "core/canvas/overlay_layout.h"
#include "core/canvas/view_editing.h"
#include "core/settings/zoom.h"
#include "gui/canvas/canvas.h"
#include "gui/common/message.h"

namespace {

// The rubber band's outline, from (a, b) to (c, d) in window pixels.
void DrawOutline(wxDC& dc, int a, int b, int c, int d) {
  dc.DrawLine(a, b, c, b);
  dc.DrawLine(c, b, c, d);
  dc.DrawLine(c, d, a, d);
  dc.DrawLine(a, d, a, b);
}

}  // namespace

int ImageViewer::ToImageX(int windowX) const { return ImagePosition(windowX, panX, settings.zoom); }
int ImageViewer::ToImageY(int windowY) const { return ImagePosition(windowY, panY, settings.zoom); }

// GTK draws nothing with an inverting raster operation on a window, so the
// rubber band is an overlay over the painted layer: drawn anew at each move
// and removed with the overlay, which gives back the picture beneath.
void ImageViewer::DrawRubberBand() {
  wxClientDC dc(this);
  wxDCOverlay overlay(rubberBand, &dc);
  overlay.Clear();
  dc.SetPen(wxPen(*wxWHITE, 1, wxPENSTYLE_SOLID));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  DrawOutline(dc, mouseDownX, mouseDownY, dragEndX, dragEndY);
}

void ImageViewer::RemoveRubberBand() {
  {
    wxClientDC dc(this);
    wxDCOverlay overlay(rubberBand, &dc);
    overlay.Clear();
  }
  rubberBand.Reset();
}

void ImageViewer::OnLeftDown(wxMouseEvent& event) {
  SetFocus();
  mouseDownX = event.GetX();
  mouseDownY = event.GetY();
}

void ImageViewer::PlaceEdgePoint(int windowX, int windowY) {
  const bool three = AddEdgePoint(settings, EdgePoint{ToImageX(windowX), ToImageY(windowY)});
  if (three && settings.blackoutDisk) {
    ApplyProcessing();
  } else {
    Repaint();
  }
}

void ImageViewer::OnRightDown(wxMouseEvent& event) {
  SetFocus();
  if (event.AltDown()) PlaceEdgePoint(event.GetX(), event.GetY());
  mouseDownX = event.GetX();
  mouseDownY = event.GetY();
}

void ImageViewer::OnMiddleDown(wxMouseEvent& event) {
  SetFocus();
  mouseDownX = event.GetX();
  mouseDownY = event.GetY();
}

void ImageViewer::OnMotion(wxMouseEvent& event) {
  if (!event.Dragging()) return;
  const int x = event.GetX(), y = event.GetY();
  const int dx = mouseDownX - x, dy = mouseDownY - y;
  const bool alt = event.AltDown() || event.MiddleIsDown();
  if (event.ControlDown() && settings.disk.radius > 0) {
    MoveDisk(settings, -dx, -dy);
    diskMoved = true;
    mouseDownX = x;
    mouseDownY = y;
    Repaint();
  } else if ((event.ShiftDown() && !animationActive) || alt) {
    dragEndX = x + 1;
    dragEndY = y;
    DrawRubberBand();
    dragKind = event.ShiftDown() ? 1 : 2;
  } else {
    panX -= dx;
    panY -= dy;
    mouseDownX = x;
    mouseDownY = y;
    Repaint();
  }
}

void ImageViewer::OnLeftUp(wxMouseEvent&) { FinishDrag(); }

void ImageViewer::OnMiddleUp(wxMouseEvent& event) {
  // A middle click without a drag places an edge point, as Alt + right does.
  if (dragEndX < 0 || dragEndY < 0) {
    PlaceEdgePoint(event.GetX(), event.GetY());
    mouseDownX = event.GetX();
    mouseDownY = event.GetY();
    return;
  }
  FinishDrag();
}

void ImageViewer::FinishDrag() {
  if (diskMoved) {
    diskMoved = false;
    if (settings.contrast > 0) ApplyProcessing();
  }
  if (dragEndX < 0 || dragEndY < 0) return;
  RemoveRubberBand();
  if (dragKind == 1 && animationActive) {
    // The animation's ROI stays as it is while the animation is recorded.
    dragEndX = dragEndY = -1;
    dragKind = 0;
    return;
  }
  const wxSize bitmap = displayBitmap.IsOk() ? displayBitmap.GetSize() : wxSize(0, 0);
  ImageRegion& target = dragKind == 1 ? roi : alignmentRegion;
  if (!RegionFromDrag(ToImageX(mouseDownX), ToImageY(mouseDownY), ToImageX(dragEndX), ToImageY(dragEndY), bitmap.x,
                      bitmap.y, target)) {
    host.SetStatus(dragKind == 1 ? kEmptyRoiText : kEmptyAlignmentRegionText);
  }
  mouseDownX = mouseDownY = -1;
  dragEndX = dragEndY = -1;
  dragKind = 0;
  Repaint();
}

void ImageViewer::OnLeftDoubleClick(wxMouseEvent&) {
  panX = panY = 0;
  settings.zoom = 0.5f;
  host.ShowZoom(settings.zoom);
  Repaint();
}

// The wheel zooms about the pointer: the detail under it stays under it.
void ImageViewer::OnWheel(wxMouseEvent& event) {
  const float from = DrawingZoom(settings.zoom);
  settings.zoom = ZoomStep(settings.zoom, event.GetWheelRotation() > 0 ? +1 : -1);
  panX = PanForZoomAbout(panX, event.GetX(), from, settings.zoom);
  panY = PanForZoomAbout(panY, event.GetY(), from, settings.zoom);
  host.ShowZoom(settings.zoom);
  Refresh(false);
}

void ImageViewer::OnChar(wxKeyEvent& event) {
  switch (event.GetUnicodeKey()) {
    case '+':
      settings.zoom = ZoomStep(settings.zoom, +1);
      host.ShowZoom(settings.zoom);
      Repaint();
      break;
    case '-':
      settings.zoom = ZoomStep(settings.zoom, -1);
      host.ShowZoom(settings.zoom);
      Repaint();
      break;
    case 'E':
    case 'e':
      if (settings.showEarth && wxGetMouseState().LeftIsDown()) {
        const wxPoint at = ScreenToClient(wxGetMousePosition());
        earthX = ToImageX(at.x);
        earthY = ToImageY(at.y);
        Repaint();
      }
      break;
    default:
      break;
  }
}

void ImageViewer::OnDropFiles(wxDropFilesEvent& event) {
  if (kind == LayerKind::Composite) {
    ShowMessage("Sorry but you can't drop images on this tab.");
    return;
  }
  SetFocus();
  if (event.GetNumberOfFiles() == 1) {
    const wxString path = event.GetFiles()[0];
    host.SetStatus(wxString::Format("Loading: %s", path));
    LoadFile(path.utf8_str().data(), false);
  } else if (event.GetNumberOfFiles() > 1) {
    ShowMessage("Please drag and drop one image at a time!", wxOK | wxICON_EXCLAMATION, this);
  }
}
