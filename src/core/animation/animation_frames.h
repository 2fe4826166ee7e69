#pragma once
// The arithmetic of an animation of a region: the size of its frame
// pictures, the name and title it gets from the moment it starts, the area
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
