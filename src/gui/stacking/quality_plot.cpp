/*
 * Draws two stacked charts from a QualityPlotSource's series: above, each capture's mean quality
 * placed by time; below, the last video's frame qualities sorted best first as bars, green for
 * kept frames. Place turns the client size and series into rectangles and points, and Render draws
 * axes, labels and marks from them, working out the scales the same way so labels match the
 * points. The panel repaints on every size change since all its geometry follows the client size.
 */
#include "gui/stacking/quality_plot.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include <algorithm>
#include <numeric>

namespace {

const wxColour kBackground(24, 24, 32);
const wxColour kAxis(110, 110, 120);
const wxColour kText(230, 230, 230);
const wxColour kSeries(255, 215, 0);   // the captures: yellow, as the panel's texts
const wxColour kKept(60, 220, 90);     // frames stacked: green
const wxColour kDropped(140, 140, 150);

constexpr int kHeight = 150;  // two plots of about 45 pixels with their texts: the picture keeps most of its room
constexpr int kLeft = 64;     // room for the values
constexpr int kRight = 10;
constexpr int kTitle = 16;    // a line of the small font
constexpr int kBelow = 14;    // the times under the session

// y of a value in an area whose top is the largest value and bottom 0.
int YOf(double value, double largest, const wxRect& area) {
  // A non-positive largest puts every value on the bottom line; values outside 0 to largest are
  // clamped to the area.
  const double share = largest > 0 ? std::clamp(value / largest, 0.0, 1.0) : 0.0;
  // Area top 20, height 41 (bottom 60), value 5 of 10: 60 - int(0.5 * 40 + 0.5) = 40.
  return area.GetBottom() - int(share * (area.height - 1) + 0.5);
}

// x of a share (0 to 1) of an area's width.
int XOf(double share, const wxRect& area) { return area.x + int(share * (area.width - 1) + 0.5); }

double Largest(const std::vector<double>& values) {
  const double most = values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
  // Leaves 10% headroom above the highest value, 8 giving 8.8; empty or non-positive input gives
  // 1.
  return most > 0 ? most * 1.1 : 1.0;
}

// Two decimals below 100, none from 100 up: 8.8 shows as "8.80", 123.4 as "123".
wxString Number(double value) { return wxString::FromCDouble(value, value >= 100 ? 0 : 2); }

}  // namespace

QualityPlot::QualityPlot(wxWindow* parent, const QualityPlotSource& source)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxSize(-1, kHeight), wxBORDER_NONE, "quality_plot"),
      source_(source) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetMinSize(wxSize(200, kHeight));
  SetToolTip("The seeing over the night: top, the mean quality of the kept frames of each capture of this session\n"
             "(the frame score that ranked them, per pixel of the alignment region); bottom, the last video's\n"
             "frames best first, the stacked ones in green.");
  Bind(wxEVT_PAINT, &QualityPlot::OnPaint, this);
  // Every resize repaints because Place derives all positions from the client size; Skip lets
  // default size handling go on.
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    Refresh();
    event.Skip();
  });
}

QualityPlot::Marks QualityPlot::Place(const wxSize& size) const {
  Marks marks;
  const int half = size.y / 2;
  // At the default height of 150, half is 75: the session area starts at y 16 with height 45 and
  // the frames area at y 91 with height 53; both are the client width less 74 wide, at least 1.
  marks.sessionArea = wxRect(kLeft, kTitle, std::max(1, size.x - kLeft - kRight), std::max(1, half - kTitle - kBelow));
  marks.framesArea = wxRect(kLeft, half + kTitle, std::max(1, size.x - kLeft - kRight), std::max(1, half - kTitle - 6));

  const QualitySeries& series = source_.GetQualitySeries();
  const std::vector<CaptureQuality>& captures = series.Captures();
  std::vector<double> means;
  for (const CaptureQuality& c : captures) means.push_back(c.meanQuality);
  const double top = Largest(means);
  int64_t first = 0, last = 0;
  if (!captures.empty()) {
    first = last = captures.front().time;
    // The earliest and latest times bound the x range, whatever order the captures are in.
    for (const CaptureQuality& c : captures) first = std::min(first, c.time), last = std::max(last, c.time);
  }
  for (size_t k = 0; k < captures.size(); ++k) {
    // by time; captures all of one second spread by their order
    const double share = last > first ? double(captures[k].time - first) / double(last - first)
                         : captures.size() > 1 ? double(k) / double(captures.size() - 1)
                                               : 0.5;
    marks.captures.emplace_back(XOf(share, marks.sessionArea), YOf(captures[k].meanQuality, top, marks.sessionArea));
  }

  const StackQuality& video = series.LastVideo();
  if (video.Rated()) {
    std::vector<size_t> order(video.quality.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // stable_sort keeps tied frames in file order; order[k] is the original index of the k-th best
    // frame.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return video.quality[a] > video.quality[b]; });
    const double most = Largest(video.quality);
    for (size_t k = 0; k < order.size(); ++k) {
      // the middle of the frame's share of the width
      const double share = (double(k) + 0.5) / double(order.size());
      marks.frames.emplace_back(XOf(share, marks.framesArea), YOf(video.quality[order[k]], most, marks.framesArea));
      // A frame that the kept list does not reach counts as dropped.
      marks.kept.push_back(order[k] < video.kept.size() && video.kept[order[k]]);
    }
  }
  return marks;
}

void QualityPlot::Render(wxDC& dc, const wxSize& size) const {
  dc.SetBackground(wxBrush(kBackground));
  dc.Clear();
  dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Smaller());
  dc.SetTextForeground(kText);
  const Marks marks = Place(size);
  const QualitySeries& series = source_.GetQualitySeries();
  const std::vector<CaptureQuality>& captures = series.Captures();

  // Axis lines sit one pixel outside the area; the top value and 0 are right-aligned 5 pixels to
  // its left.
  auto axes = [&](const wxRect& area, double largest) {
    dc.SetPen(wxPen(kAxis));
    dc.DrawLine(area.GetLeft() - 1, area.GetTop(), area.GetLeft() - 1, area.GetBottom() + 1);
    dc.DrawLine(area.GetLeft() - 1, area.GetBottom() + 1, area.GetRight(), area.GetBottom() + 1);
    const wxString top = Number(largest), zero = "0";
    dc.DrawText(top, area.GetLeft() - 5 - dc.GetTextExtent(top).x, area.GetTop() - 2);
    dc.DrawText(zero, area.GetLeft() - 5 - dc.GetTextExtent(zero).x, area.GetBottom() - dc.GetCharHeight() + 2);
  };

  // Top: the session.
  dc.DrawText(wxString::Format("Seeing: mean quality of the kept frames of each capture (%zu)", captures.size()), 4, 0);
  std::vector<double> means;
  for (const CaptureQuality& c : captures) means.push_back(c.meanQuality);
  // The same Largest call as in Place, so the top label matches the points' scale.
  axes(marks.sessionArea, Largest(means));
  if (captures.empty()) {
    dc.DrawText("No video of this session has been rated yet", marks.sessionArea.x + 8, marks.sessionArea.y + 8);
  } else {
    dc.SetPen(wxPen(kSeries));
    // A line needs two points; a single capture is drawn only as a dot.
    if (marks.captures.size() > 1) dc.DrawLines(int(marks.captures.size()), marks.captures.data());
    dc.SetBrush(wxBrush(kSeries));
    for (const wxPoint& p : marks.captures) dc.DrawCircle(p, 3);
    // Takes the 8 characters from position 11 of the time text, the time of day in an ISO 8601
    // date-time.
    const wxString from = wxString::FromUTF8(IsoUtcTime(captures.front().time).substr(11, 8) + " UTC");
    const wxString to = wxString::FromUTF8(IsoUtcTime(captures.back().time).substr(11, 8) + " UTC");
    const int y = marks.sessionArea.GetBottom() + 2;
    dc.DrawText(from, marks.sessionArea.GetLeft(), y);
    // With one capture only the start time is shown.
    if (captures.size() > 1) dc.DrawText(to, marks.sessionArea.GetRight() - dc.GetTextExtent(to).x, y);
  }

  // Bottom: the last video's frames, best first.
  const StackQuality& video = series.LastVideo();
  const int titleY = marks.framesArea.GetTop() - kTitle;
  if (!video.Rated()) {
    dc.DrawText("Last video: none", 4, titleY);
    // With no rated video the empty axes still show, labelled up to 1.
    axes(marks.framesArea, 1.0);
    return;
  }
  // With no '/' find_last_of gives npos, and npos + 1 wraps to 0, so the whole text becomes the
  // name.
  const std::string name = video.file.substr(video.file.find_last_of('/') + 1);
  dc.DrawText(wxString::Format("Last video: %s, %zu frames best first, %d kept (green), by the %s",
                               wxString::FromUTF8(name), video.quality.size(), video.KeptCount(),
                               RankingMeasureName(video.measure)),
              4, titleY);
  axes(marks.framesArea, Largest(video.quality));
  for (size_t k = 0; k < marks.frames.size(); ++k) {
    const wxColour& colour = marks.kept[k] ? kKept : kDropped;
    dc.SetPen(wxPen(colour));
    dc.SetBrush(wxBrush(colour));
    const wxPoint& p = marks.frames[k];
    // a bar from the axis, as wide as the room a frame has less a gap (at least a line)
    const int room = marks.framesArea.width / int(marks.frames.size());
    const int width = std::max(1, room > 3 ? room - 2 : room);
    // Each bar runs from its point down to the axis; a zero value sits on the bottom line and
    // still draws one pixel high.
    dc.DrawRectangle(p.x - (width - 1) / 2, std::min(p.y, marks.framesArea.GetBottom()), width,
                     std::max(1, marks.framesArea.GetBottom() + 1 - p.y));
  }
}

void QualityPlot::OnPaint(wxPaintEvent&) {
  // Buffered drawing with the paint background style means no separate erase, so redraws do not
  // flicker.
  wxAutoBufferedPaintDC dc(this);
  Render(dc, GetClientSize());
}
