#pragma once
// The fixed table of display zoom levels of a layer.

constexpr int kZoomLevelCount = 13;
extern const float kZoomLevels[kZoomLevelCount];

// The level one step up (delta +1) or down (delta -1) from current.
// A current value that is not a level is first snapped to the nearest level.
float ZoomStep(float current, int delta);

// A usable zoom for any stored value: 0 or less gives 0.5 (the reset-view
// level), a value off the table the nearest level (ties go to the lower).
float NormaliseZoom(float zoom);

// A pan offset of a view zoomed from oldZoom to newZoom: offset x new / old
// in single precision, truncated; 0 when there is no old zoom to scale from.
int ScalePanForZoom(int offset, float oldZoom, float newZoom);

// The pan offset (one axis, window pixels) that keeps the image point under
// the pointer at window position pointer where it is when the view zooms
// from oldZoom (as drawn, above 0) to newZoom: pointer - (pointer - pan) x
// new / old, rounded to the nearest pixel.
int PanForZoomAbout(int pan, int pointer, float oldZoom, float newZoom);
