#pragma once
// The seeing over the night: a small plot under the picture. Top, the mean
// quality of the kept frames of each capture of the session against the
// capture's time; bottom, the quality of the last video's frames, sorted
// best first, the kept ones marked. It draws what its source holds; the
// main window refreshes it when a stack has been rated.

#include <wx/panel.h>

#include <vector>

#include "core/stacking/stack_quality.h"

class wxDC;

// What the plot draws from (the main window).
class QualityPlotSource {
 public:
  virtual const QualitySeries& GetQualitySeries() const = 0;

 protected:
  ~QualityPlotSource() = default;
};

class QualityPlot : public wxPanel {
 public:
  QualityPlot(wxWindow* parent, const QualityPlotSource& source);

  // Where the marks go in a plot of this size: one for each capture of the
  // session, left to right in time, and one for each frame of the last
  // video, best first (with whether it was kept).
  struct Marks {
    wxRect sessionArea, framesArea;
    std::vector<wxPoint> captures;
    std::vector<wxPoint> frames;
    std::vector<bool> kept;
  };
  Marks Place(const wxSize& size) const;
  // Draws the plot as the panel shows it.
  void Render(wxDC& dc, const wxSize& size) const;

 private:
  void OnPaint(wxPaintEvent& event);

  const QualityPlotSource& source_;
};
