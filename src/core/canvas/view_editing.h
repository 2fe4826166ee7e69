#pragma once
// The arithmetic of working on a layer by hand: from window pixels to image
// pixels, replacing the nearest edge point, the region a rubber band makes,
// and moving the disk circle. The window's mouse handlers call these.

#include "core/settings/layer_settings.h"

// The image position of a window position: (window - pan) / zoom in single
// precision, truncated. A zoom of 0 or less counts as the reset-view level.
int ImagePosition(int window, int pan, float zoom);

// Adds an edge point: appended while fewer than three exist, otherwise it
// replaces the nearest one (Euclidean distance in double precision, compared
// in single precision; the first of equally near points). When there are
// three, the disk circle is fitted through them (centre and radius
// truncated). Returns true when the layer has three points afterwards.
bool AddEdgePoint(LayerSettings& settings, EdgePoint point);

// The region of a rubber band between the corners (x0, y0) and (x1, y1) in
// image pixels on an image of width x height, dragged in any direction: the
// rectangle the two corners span, clipped to the image. It starts at
// max(0, min(x0, x1)), max(0, min(y0, y1)); an end beyond the image's width
// or height becomes width - 1 or height - 1. False (region untouched) when
// nothing of the image is left.
bool RegionFromDrag(int x0, int y0, int x1, int y1, int width, int height, ImageRegion& region);

// Moves the disk circle and its three edge points by (dx, dy).
void MoveDisk(LayerSettings& settings, int dx, int dy);
