#pragma once
// The arithmetic of an animation of a region: the size of its frame
// pictures and what they cost in memory, the name and title it gets from
// the moment it starts, how the window shows and plays its frames, the area
// all frames cover once each is shifted by its own offset, and the
// command line of the animated-PNG assembler.

#include <ctime>
#include <string>
#include <vector>

// Where a frame is drawn, and how it is shifted against the others when saved.
struct FrameOffset {
  int dx = 0;
  int dy = 0;
};

struct CropRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool Empty() const { return width <= 0 || height <= 0; }
};

// trunc(width x scale) by trunc(height x scale), each product in single precision.
void FramePictureSize(int regionWidth, int regionHeight, float scale, int& width, int& height);

// What frame pictures are taken at: the processed picture's own pixels, or
// the size the layer shows them at (its zoom when the animation started).
enum class FrameResolution { Full, DisplayZoom };

// The scale of FramePictureSize: 1 at full resolution, the zoom at the display zoom.
float FrameScale(FrameResolution resolution, float zoom);

// A frame picture in memory: three bytes a pixel. Saving holds a second,
// cut copy of every frame for as long as it writes them.
long long FrameBytes(int width, int height);

// The frames one animation window holds at most, in bytes: a region as large
// as a whole 12-megapixel picture still gets 29 frames at full resolution;
// the first frame is always taken.
constexpr long long kAnimationFrameBudget = 1LL << 30;

// Whether count frames of frameBytes each leave room for one more.
bool RoomForAnotherFrame(int count, long long frameBytes, long long budget = kAnimationFrameBudget);

// The scale the window shows a frame at: 1, or less so that the whole frame
// fits maxWidth x maxHeight (at least one pixel each way).
float ViewScale(int frameWidth, int frameHeight, int maxWidth, int maxHeight);

// The offset of a frame dragged by (dx, dy) pixels of a view at viewScale,
// from where it was when the drag began: whole frame pixels, rounded.
FrameOffset DraggedOffset(const FrameOffset& start, int dx, int dy, float viewScale);

// The frame shown after frame current of count while the animation plays:
// the next one, the first after the last (and after an index no longer there).
int NextPlayedFrame(int current, int count);

// "2026-03-05 14:07:09" (the title's text) and "2026-03-05_14-07-09" (the name).
std::string AnimationTitleText(time_t when);
std::string AnimationName(time_t when);

// The rectangle of the canvas that every frame of width x height covers when
// drawn at its offset: (0, 0, width, height) intersected with each
// (dx, dy, width, height). Empty when the frames share no area.
CropRect CommonArea(int width, int height, const std::vector<FrameOffset>& offsets);

// Where the common area lies in a frame's own pixels: (max(0, x - dx), max(0, y - dy)).
void CutOrigin(const CropRect& area, const FrameOffset& offset, int& x, int& y);

// The arguments of the assembler for frames Frame1.png ... in its working
// folder: the output path, the first frame's name (it counts upward by
// itself) and the frame delay as a fraction of a second (intervalMs / 1000).
std::vector<std::string> ApngasmArguments(const std::string& program, const std::string& output, int intervalMs);
