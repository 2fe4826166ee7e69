// How a layer's window draws itself: the display bitmap zoomed and panned on
// black, the overlays in image coordinates (so their lines, marks and labels
// scale with the zoom), then the text lines in window pixels.
#include <wx/dcbuffer.h>
#include <wx/font.h>
#include <wx/graphics.h>

#include <algorithm>
#include <memory>

#include "core/canvas/overlay_layout.h"
#include "core/settings/preferences.h"
#include "gui/canvas/canvas.h"
#include "gui/common/style.h"

namespace {

const char kNoStackWarning[] =
    "UNABLE TO STACK VIDEO WITHOUT AN ALIGNMENT REGION. PLEASE CREATE AN ALIGNMENT REGION.";

// Maps image positions to the zoomed drawing space of one paint.
struct OverlayView {
  float zoom;
  int panX;
  int panY;
  int X(int imageX) const { return OverlayCoordinate(panX, zoom, imageX); }
  int Y(int imageY) const { return OverlayCoordinate(panY, zoom, imageY); }
};

wxFont MakeFont() {
  return CourierNew(12, wxFONTWEIGHT_NORMAL, wxFONTFAMILY_DEFAULT);
}

// File names are bytes from the file system: UTF-8 when they decode, else Latin-1.
wxString ToWx(const char* text) {
  wxString result = wxString::FromUTF8(text);
  if (result.empty() && text[0] != '\0') result = wxString(text, wxConvISO8859_1);
  return result;
}

void DrawPlacedText(wxGraphicsContext& gc, const char* text, int flags, const wxRect& rect) {
  wxString line = ToWx(text);
  wxDouble width = 0, height = 0;
  gc.GetTextExtent(line, &width, &height);
  TextOrigin origin = PlaceText(flags, rect.x, rect.y, rect.width, rect.height, width, height);
  gc.DrawText(line, origin.x, origin.y);
}

// A text centred in the rectangle, in as many lines as its width needs.
void DrawWarning(wxGraphicsContext& gc, const char* text, const wxRect& rect) {
  auto width = [&gc](const std::string& line) {
    wxDouble w = 0, h = 0;
    gc.GetTextExtent(ToWx(line.c_str()), &w, &h);
    return double(w);
  };
  const std::vector<std::string> lines = WrapWords(text, rect.width, width);
  wxDouble w = 0, lineHeight = 0;
  gc.GetTextExtent("X", &w, &lineHeight);
  const int block = int(lines.size() * lineHeight);
  wxRect row(rect.x, rect.y + rect.height / 2 - block / 2, rect.width, int(lineHeight));
  for (const std::string& line : lines) {
    DrawPlacedText(gc, line.c_str(), kTextCentreX | kTextTop, row);
    row.y += int(lineHeight);
  }
}

void DrawCross(wxGraphicsContext& gc, int x, int y) {
  gc.StrokeLine(x - 10, y - 10, x + 10, y + 10);
  gc.StrokeLine(x - 10, y + 10, x + 10, y - 10);
}

void DrawPlus(wxGraphicsContext& gc, int x, int y) {
  gc.StrokeLine(x, y - 10, x, y + 10);
  gc.StrokeLine(x - 10, y, x + 10, y);
}

void DrawDiskOutline(wxGraphicsContext& gc, const OverlayView& view, const LayerSettings& settings) {
  gc.SetPen(wxPen(wxColour(255, 0, 0), 5, wxPENSTYLE_SOLID));
  gc.SetBrush(*wxTRANSPARENT_BRUSH);
  int count = std::min(std::max(settings.edgePointCount, 0), 3);
  for (int i = 0; i < count; ++i) {
    DrawCross(gc, view.X(settings.edgePoints[i].x), view.Y(settings.edgePoints[i].y));
  }
  int r = settings.disk.radius;
  if (r <= 0) return;
  int cx = view.X(settings.disk.x);
  int cy = view.Y(settings.disk.y);
  DrawPlus(gc, cx, cy);
  gc.SetPen(wxPen(wxColour(255, 0, 0), 1, wxPENSTYLE_SOLID));
  gc.DrawEllipse(cx - r, cy - r, 2 * r, 2 * r);
}

// The ROI's colour: a light blue that stands out on a tinted Sun as well as
// on black sky (a pure dark blue is lost on a red or orange picture).
const wxColour kRoiColour(40, 150, 255);
const wxColour kAlignmentColour(0, 255, 0);

// A region's rectangle, in the zoomed drawing space.
void DrawRegion(wxGraphicsContext& gc, const OverlayView& view, const ImageRegion& region,
                const wxColour& colour) {
  if (region.width <= 0 || region.height <= 0) return;
  gc.SetPen(wxPen(colour, 3, wxPENSTYLE_SOLID));
  gc.SetBrush(*wxTRANSPARENT_BRUSH);
  gc.DrawRectangle(view.X(region.x), view.Y(region.y), region.width, region.height);
}

// A region's label inside its top-left corner, in window pixels so that it
// stays readable at any zoom, with a dark shadow for a bright picture.
void DrawRegionLabel(wxGraphicsContext& gc, const OverlayView& view, const ImageRegion& region,
                     const wxColour& colour, const char* label, const wxFont& font) {
  if (region.width <= 0 || region.height <= 0) return;
  const double x = view.X(region.x) * double(view.zoom) + 5;
  const double y = view.Y(region.y) * double(view.zoom) + 5;
  gc.SetFont(font, *wxBLACK);
  gc.DrawText(label, x + 1, y + 1);
  gc.SetFont(font, colour);
  gc.DrawText(label, x, y);
}

void DrawEarth(wxGraphicsContext& gc, const OverlayView& view, const wxBitmap& earth, int earthX,
               int earthY, const wxSize& bitmapSize, int diskRadius) {
  if (!earth.IsOk()) return;
  int x = 0, y = 0;
  EarthCentre(earthX, earthY, bitmapSize.x, bitmapSize.y, x, y);
  double half = EarthHalfSize(diskRadius);
  gc.DrawBitmap(earth, view.X(x) - half, view.Y(y) - half, 2 * half, 2 * half);
}

// Below this size on the screen a point's box would be a mesh over the
// picture: the point is drawn as a dot at its centre instead.
constexpr double kSmallestPointBox = 16;  // window pixels

// The blocks of the alignment points, in two paths (a stack may have
// thousands of points): thin boxes one window pixel wide whatever the zoom,
// or, where a box would be small on the screen, a dot of 2 window pixels at
// its centre.
void DrawAlignmentPoints(wxGraphicsContext& gc, const OverlayView& view, const std::vector<ImageRegion>& points) {
  if (points.empty()) return;
  const wxColour green(0, 255, 0, 140);
  const double pixel = 1.0 / view.zoom;  // one window pixel in drawing space
  wxGraphicsPath boxes = gc.CreatePath();
  wxGraphicsPath dots = gc.CreatePath();
  for (const ImageRegion& p : points) {
    if (p.width * double(view.zoom) < kSmallestPointBox) {
      dots.AddRectangle(view.X(p.x) + p.width / 2.0 - pixel, view.Y(p.y) + p.height / 2.0 - pixel, 2 * pixel,
                        2 * pixel);
    } else {
      boxes.AddRectangle(view.X(p.x), view.Y(p.y), p.width, p.height);
    }
  }
  gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(green).Width(pixel)));
  gc.SetBrush(*wxTRANSPARENT_BRUSH);
  gc.StrokePath(boxes);
  gc.SetPen(*wxTRANSPARENT_PEN);
  gc.SetBrush(gc.CreateBrush(wxBrush(green)));
  gc.FillPath(dots);
}

}  // namespace

// Everything is painted into the buffer, the background included, so the
// erase step is left out: nothing flickers.
void ImageViewer::OnEraseBackground(wxEraseEvent&) {}

void ImageViewer::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  DoPrepareDC(dc);
  Render(dc, GetClientSize(), host.GetPreferences().DebugLogLevel);
}

void ImageViewer::Render(wxDC& dc, const wxSize& size, int debugLevel) const {
  std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::CreateFromUnknownDC(dc));
  if (gc) Render(*gc, size, debugLevel);
}

void ImageViewer::Render(wxGraphicsContext& gc, const wxSize& size, int debugLevel) const {
  gc.PushState();
  gc.SetPen(*wxBLACK_PEN);
  gc.SetBrush(*wxBLACK_BRUSH);
  gc.DrawRectangle(0, 0, size.x, size.y);

  // Without an image the window stays black: no overlays, no text.
  if (!displayBitmap.IsOk()) {
    gc.PopState();
    return;
  }
  wxGraphicsBitmap bitmap = gc.CreateBitmap(displayBitmap);
  const wxSize bitmapSize = displayBitmap.GetSize();
  const OverlayView view{DrawingZoom(settings.zoom), panX, panY};
  wxFont font = MakeFont();

  gc.Scale(view.zoom, view.zoom);
  gc.DrawBitmap(bitmap, panX / view.zoom, panY / view.zoom, bitmapSize.x, bitmapSize.y);
  if (settings.showDiskOutline) DrawDiskOutline(gc, view, settings);
  if (showRoi) DrawRegion(gc, view, roi, kRoiColour);
  if (settings.showAlignmentPoints) DrawAlignmentPoints(gc, view, alignmentPoints);
  if (showAlignmentRegion) DrawRegion(gc, view, alignmentRegion, kAlignmentColour);
  if (settings.showEarth && settings.disk.radius >= 1) {
    DrawEarth(gc, view, earthBitmap, earthX, earthY, bitmapSize, settings.disk.radius);
  }
  gc.PopState();
  if (showRoi) DrawRegionLabel(gc, view, roi, kRoiColour, "ROI", font);
  if (showAlignmentRegion) DrawRegionLabel(gc, view, alignmentRegion, kAlignmentColour, "AR", font);

  // Text lines in window pixels, 5 pixels in from the edges.
  const wxRect textRect(5, 5, size.x - 10, size.y - 10);
  gc.SetFont(font, *wxWHITE);
  DrawPlacedText(gc, timeStamp, kTextTopLeft, textRect);
  DrawPlacedText(gc, equipmentName, kTextTopRight, textRect);
  DrawPlacedText(gc, fileName.c_str(), kTextBottomLeft, textRect);
  if (debugLevel >= 1) {
    char line[128];
    if (FormatDebugLine(line, sizeof line, alignmentRegion, bitmapSize.x, bitmapSize.y) > 0) {
      DrawPlacedText(gc, line, kTextBottomRight, textRect);
    }
  }
  if (firstFrameOnly && alignmentRegion.width < 1) DrawWarning(gc, kNoStackWarning, textRect);
}
