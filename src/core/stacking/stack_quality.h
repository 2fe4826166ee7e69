#pragma once
// The quality of the frames of a stack, and the series of a session's
// captures: what an observer judges the seeing by.
//
// A frame's quality is the score that ranked it (frame_quality.h), divided
// by the pixels of the alignment region it was scored on, so captures with
// regions of other sizes stay comparable: the contrast score when it
// separated the frames, else their mean squared gradient (the fall-back
// ranking), which the record names. A stack without a ranking ("First frame
// only", frames picked by hand, a region too small to score) has no quality.
//
// CSV files (a header row, then one row a frame or a capture; numbers with a
// decimal point whatever the locale, text fields quoted where they hold a
// comma, a quote or a line break):
//   frames of one video:  index,quality,kept,rank,measure
//     index from 0 in file order, kept 1 for a frame stacked (for
//     "Multi-point" with "Best N%": the whole-frame choice), rank from 1 for
//     the best, measure "contrast score" or "mean squared gradient"
//   session:  time_utc,file,frames,kept,mean_quality,measure
//     time as ISO 8601 in UTC (the SER header's UTC date, else the file's
//     modification time), the file's name without its folder, the frames
//     rated and kept, the mean quality of the kept frames
// Files are written under a temporary name beside the target and renamed,
// so a failed write never leaves part of a file under the name asked for.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The score frames were ranked by.
enum class RankingMeasure {
  None,                // not ranked: no quality
  ContrastScore,       // ContrastScore at the ContrastThreshold setting
  MeanSquaredGradient, // the fall-back when those scores did not separate the frames
};

// "contrast score", "mean squared gradient" or "none".
const char* RankingMeasureName(RankingMeasure measure);

// The quality of the frames of one stack.
struct StackQuality {
  std::string file;           // the video's path
  int64_t captureTime = 0;    // seconds since 1970, UTC; 0: unknown
  RankingMeasure measure = RankingMeasure::None;
  std::vector<double> quality;  // per frame rated, in file order
  std::vector<uint8_t> kept;    // 1 for the frames stacked
  std::vector<int> rank;        // 1 for the best; equal qualities in file order

  bool Rated() const { return measure != RankingMeasure::None && !quality.empty(); }
  int KeptCount() const;
  // The mean quality of the kept frames; 0 when none is kept.
  double MeanKeptQuality() const;
  // Fills rank from quality: best first, equal ones in file order.
  void RankByQuality();
  void Clear() { *this = StackQuality(); }
};

// One capture of the session.
struct CaptureQuality {
  int64_t time = 0;  // seconds since 1970, UTC
  std::string file;  // name without its folder
  int frames = 0;    // frames rated
  int kept = 0;      // frames stacked
  double meanQuality = 0;  // of the kept frames
  RankingMeasure measure = RankingMeasure::None;
};

// The captures of a session, in the order their stacks ended, and the
// frames of the last one. Bounded: beyond kMaxCaptures the oldest go.
class QualitySeries {
 public:
  static constexpr size_t kMaxCaptures = 100000;

  // Adds a rated stack; false (and nothing added) for one without quality.
  bool Add(const StackQuality& stack);
  const std::vector<CaptureQuality>& Captures() const { return captures_; }
  // The frames of the last capture added; not rated when there is none.
  const StackQuality& LastVideo() const { return last_; }
  bool Empty() const { return captures_.empty(); }
  void Clear();

  std::string Csv() const;

 private:
  std::vector<CaptureQuality> captures_;
  StackQuality last_;
};

// The CSV of a stack's frames (only the header row for one without quality).
std::string FrameQualityCsv(const StackQuality& stack);

// "2026-12-15T21:05:09Z".
std::string IsoUtcTime(int64_t seconds);

// Writes text to path through a temporary file beside it; false with a
// message in error when it could not (nothing is left under path then, and
// an older file there is untouched).
bool WriteTextFileWhole(const std::string& path, const std::string& text, std::string& error);
