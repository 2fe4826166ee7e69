#pragma once
// Where a tool window goes beside the main window's picture: on the screen's
// work area, hiding as little of the picture as it can. Rectangles are in
// screen pixels, x growing to the right and y downwards.

struct ScreenBox {
  int x = 0, y = 0, width = 0, height = 0;
  int Right() const { return x + width; }    // one past the last column
  int Bottom() const { return y + height; }  // one past the last row
};

// The pixels two boxes share (0 when they do not meet).
long long SharedArea(const ScreenBox& a, const ScreenBox& b);

// The widest window that fits on the area beside the picture without
// covering it: the larger of the room right and left of it (0 when the
// picture fills the area's width).
int RoomBesidePicture(const ScreenBox& area, const ScreenBox& picture);

// A window of width x height placed at the right edge of the area, or at
// its left edge when that hides less of the picture, its top level with the
// picture's top. It lies wholly on the area when it fits there; a window
// larger than the area keeps its top-left corner (the title bar) on it.
ScreenBox PlaceBesidePicture(const ScreenBox& area, const ScreenBox& picture, int width, int height);

// The box moved (never resized) as little as needed to lie on the area, its
// top-left corner kept on the area when it is larger.
ScreenBox KeptOnArea(const ScreenBox& area, const ScreenBox& box);
