#pragma once
// Frame quality and selection: the contrast score that ranks frames, the
// frame limit of the "WhichFrames" setting, the number of frames a
// percentage keeps, and the stable best-first order.

#include <cstddef>
#include <cstdint>
#include <string>

// One candidate frame of a stacking run.
struct FrameEntry {
  int32_t frameIndex = 0;  // index in the file, from 0
  uint64_t score = 1;      // ContrastScore; 1 until scored
  int32_t xOffset = 0;     // shift found by alignment; 0 until aligned
  int32_t yOffset = 0;
};

// "Maximum contrast" on a grey RGB block (3 bytes per pixel, the first
// taken as the value): for every pixel not on the block's border and each
// of its four neighbours, d = |value - neighbour|; d*d is added when
// d > threshold. 0 for blocks of 2 pixels or less in either direction.
uint64_t ContrastScore(const uint8_t* rgbBlock, int width, int height, int threshold);
// The same on a grey plane of one byte per pixel, rows stride bytes apart
// (0: width).
uint64_t ContrastScoreGrey(const uint8_t* grey, int width, int height, int threshold, size_t stride = 0);

// The limit that a "WhichFrames" value puts on the frames used (0: none)
// and the line logged at debug level 1 for it (nullptr: none).
struct FrameLimit {
  int limit;
  const char* logLine;
};
FrameLimit FrameLimitFor(const char* whichFrames);

// Frames kept of n at a percentage: n*percentage/100, truncated, but at
// least 1 (the best frame) when there is any frame, and never above n.
int FramesForPercentage(int n, int percentage);

// Orders entries by score, highest first; equal scores keep their order.
void SortByScore(FrameEntry* entries, size_t count);

// Whether the contrast scores of entries [0, n) can choose `count` of them:
// at least count frames score above 0. (At a threshold above every step of
// a soft or dim video, every frame scores 0 and the order would be the
// file's.)
bool ScoresFillSelection(const FrameEntry* entries, int n, int count);

// The measure frames are ranked by when their scores cannot choose them:
// ContrastScore without a threshold, the sum of the squared steps between
// neighbouring pixels (the region's mean squared gradient, times the
// region's fixed size).
constexpr int kSharpnessThreshold = -1;
constexpr char kSharpnessName[] = "the mean squared gradient";
// The log line and status text that says so.
std::string RankingFallbackNote(int contrastThreshold);
constexpr char kRankingFallbackStart[] = "Frame scores did not separate the frames";
