#pragma once
// Shared pieces of the stacking tests: settings, a recording Reporter and
// small videos with known pixel values.

#include <string>
#include <vector>

#include "core/common/report.h"
#include "core/common/text.h"
#include "core/settings/preferences.h"
#include "support/ser_writer.h"

namespace stackingtest {

inline Preferences MakePreferences(const char* numberOfFrames = "Best frame", int debugLevel = 1) {
  Preferences p;
  CopyText(p.WhichFrames, "All");
  CopyText(p.NumberOfFrames, numberOfFrames);
  CopyText(p.AlignmentAlgorithm, "Features in ROI");
  CopyText(p.QualityAlgorithm, "Maximum contrast");
  CopyText(p.SnapshotFolder, "/snapshots");
  p.ContrastThreshold = 50;
  p.ClippedMarginWidth = 0;
  p.DebugLogLevel = debugLevel;
  return p;
}

// Collects log lines and status texts; "S:" marks a status text, "L:" a log
// line in the combined sequence.
struct Recorder {
  std::vector<std::string> lines;
  std::vector<std::string> statuses;
  std::vector<std::string> sequence;

  Reporter MakeReporter() {
    Reporter r;
    r.debugLevel = 99;  // the run filters by its own DebugLogLevel
    r.log = [this](const std::string& s) {
      lines.push_back(s);
      sequence.push_back("L:" + s);
    };
    r.status = [this](const std::string& s) {
      statuses.push_back(s);
      sequence.push_back("S:" + s);
    };
    return r;
  }
  bool HasLine(const std::string& s) const {
    for (const std::string& l : lines)
      if (l == s) return true;
    return false;
  }
  std::vector<std::string> LinesStartingWith(const std::string& prefix) const;
};

inline std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  return out;
}

inline std::vector<std::string> Recorder::LinesStartingWith(const std::string& prefix) const {
  return stackingtest::LinesStartingWith(lines, prefix);
}

inline ImageRegion Region(int x, int y, int w, int h) {
  ImageRegion r;
  r.x = x;
  r.y = y;
  r.width = w;
  r.height = h;
  return r;
}

// A frame of w*h samples all equal to value.
inline sertest::Frame Flat(int w, int h, uint16_t value) { return sertest::Frame(size_t(w) * h, value); }

inline sertest::SerHeader Header(int w, int h, int depth, int frames) {
  sertest::SerHeader header;
  header.width = w;
  header.height = h;
  header.depth = depth;
  header.frameCount = frames;
  return header;
}

}  // namespace stackingtest
