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

// The region of a rubber band from (x0, y0) to (x1, y1) in image pixels on an
// image of width x height: it starts at max(0, x0), max(0, y0); an end
// beyond the image's width or height becomes width - 1 or height - 1. A drag
// up or to the left gives a negative width or height, which is kept.
ImageRegion RegionFromDrag(int x0, int y0, int x1, int y1, int width, int height);

// Moves the disk circle and its three edge points by (dx, dy).
void MoveDisk(LayerSettings& settings, int dx, int dy);
