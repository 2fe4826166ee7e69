/*
 * Turns one stack's per-frame qualities into a capture record, keeps a bounded series of those
 * records, and writes both as CSV text. QualitySeries::Add summarises a rated StackQuality through
 * KeptCount and MeanKeptQuality into a CaptureQuality, and keeps a full copy as the last video.
 * Csv and FrameQualityCsv format the series and one stack's frames, using IsoUtcTime, Decimal and
 * CsvField. WriteTextFileWhole puts either text on disk. FrameQualityCsv reads rank as it stands,
 * so RankByQuality must have run first or every rank prints as 0.
 */
#include "core/stacking/stack_quality.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <numeric>

namespace {

// A number with a decimal point and three decimals, whatever the locale.
std::string Decimal(double value) {
  char text[64];
  // Fixed notation with three decimals, so 0.12345 gives "0.123"; a value whose digits overflow
  // the 64-byte buffer (around 1e70 and up) makes to_chars fail and prints "0".
  const std::to_chars_result done = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
  return done.ec == std::errc() ? std::string(text, done.ptr) : std::string("0");
}

// A text field: quoted, with its quotes doubled, when it holds a comma, a
// quote or a line break.
std::string CsvField(const std::string& text) {
  // Example: a"b,c becomes "a""b,c"; text without those characters is returned as it is.
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string BaseName(const std::string& path) {
  // Only '/' separates folders: "/data/m42.ser" gives "m42.ser", and a path without a slash is
  // returned whole.
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

const char* RankingMeasureName(RankingMeasure measure) {
  switch (measure) {
    case RankingMeasure::ContrastScore:
      return "contrast score";
    case RankingMeasure::MeanSquaredGradient:
      return "mean squared gradient";
    case RankingMeasure::None:
      break;
  }
  return "none";
}

// Counts only entries exactly equal to 1.
int StackQuality::KeptCount() const { return int(std::count(kept.begin(), kept.end(), uint8_t(1))); }

double StackQuality::MeanKeptQuality() const {
  double sum = 0;
  int count = 0;
  // Stops at the shorter of the two vectors, so lengths that differ never read past either one.
  for (size_t i = 0; i < quality.size() && i < kept.size(); ++i) {
    if (kept[i]) sum += quality[i], ++count;
  }
  // Example: quality {2, 4, 6} with kept {1, 0, 1} gives 8 / 2 = 4.
  return count > 0 ? sum / count : 0.0;
}

void StackQuality::RankByQuality() {
  std::vector<int> order(quality.size());
  std::iota(order.begin(), order.end(), 0);
  // Sorting with > puts the highest quality first, and stable_sort keeps equal qualities in file
  // order: quality {3, 5, 3} gives order {1, 0, 2} and so rank {2, 1, 3}.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return quality[size_t(a)] > quality[size_t(b)]; });
  rank.assign(quality.size(), 0);
  for (size_t k = 0; k < order.size(); ++k) rank[size_t(order[k])] = int(k) + 1;
}

bool QualitySeries::Add(const StackQuality& stack) {
  // An unrated stack neither adds a record nor replaces last_.
  if (!stack.Rated()) return false;
  CaptureQuality capture;
  capture.time = stack.captureTime;
  capture.file = BaseName(stack.file);
  capture.frames = int(stack.quality.size());
  capture.kept = stack.KeptCount();
  capture.meanQuality = stack.MeanKeptQuality();
  capture.measure = stack.measure;
  // At capacity the oldest record is dropped before the push, so the size never exceeds
  // kMaxCaptures.
  if (captures_.size() >= kMaxCaptures) captures_.erase(captures_.begin());
  captures_.push_back(std::move(capture));
  // Copies the per-frame vectors too, so the last video's frame CSV can still be written after the
  // caller's stack is gone.
  last_ = stack;
  return true;
}

void QualitySeries::Clear() {
  captures_.clear();
  last_.Clear();
}

std::string QualitySeries::Csv() const {
  std::string csv = "time_utc,file,frames,kept,mean_quality,measure\n";
  for (const CaptureQuality& c : captures_) {
    csv += IsoUtcTime(c.time) + "," + CsvField(c.file) + "," + std::to_string(c.frames) + "," +
           std::to_string(c.kept) + "," + Decimal(c.meanQuality) + "," + RankingMeasureName(c.measure) + "\n";
  }
  return csv;
}

std::string FrameQualityCsv(const StackQuality& stack) {
  std::string csv = "index,quality,kept,rank,measure\n";
  // An unrated stack yields the header row alone.
  if (!stack.Rated()) return csv;
  const char* measure = RankingMeasureName(stack.measure);
  for (size_t i = 0; i < stack.quality.size(); ++i) {
    // Missing kept or rank entries print as 0.
    const bool kept = i < stack.kept.size() && stack.kept[i];
    const int rank = i < stack.rank.size() ? stack.rank[i] : 0;
    csv += std::to_string(i) + "," + Decimal(stack.quality[i]) + "," + (kept ? "1" : "0") + "," +
           std::to_string(rank) + "," + measure + "\n";
  }
  return csv;
}

std::string IsoUtcTime(int64_t seconds) {
  const time_t t = time_t(seconds);
  struct tm utc;
  // If the time cannot be converted, the field is left empty.
  if (!gmtime_r(&t, &utc)) return "";
  char text[40];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

bool WriteTextFileWhole(const std::string& path, const std::string& text, std::string& error) {
  const std::string temporary = path + ".part";
  FILE* file = fopen(temporary.c_str(), "wb");
  if (!file) {
    error = "Unable to write '" + path + "': " + strerror(errno);
    return false;
  }
  bool ok = fwrite(text.data(), 1, text.size(), file) == text.size();
  if (fflush(file) != 0) ok = false;
  if (fclose(file) != 0) ok = false;
  // The rename runs only when write, flush and close all succeeded, and it replaces any file
  // already at path.
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    // errno is saved before unlink, which could overwrite it.
    const int reason = errno;
    unlink(temporary.c_str());
    error = "Unable to write '" + path + "': " + strerror(reason);
  }
  return ok;
}
