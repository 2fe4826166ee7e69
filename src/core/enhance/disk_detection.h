#pragma once
// Finding the solar disk on a prominence image.
//
// FindDiskCircle walks outwards from a bright starting point in up to 16
// directions until the brightness drops below a threshold, and keeps the
// first three edge points that lie far enough apart. The circle through the
// three points is the layer's disk circle; the same fit serves the three
// points the user places by hand.
//
// All functions work on 24-bit RGB buffers: 3 bytes per pixel (R, G, B),
// rows top to bottom without gaps.

#include <cstdint>

#include "core/common/report.h"
#include "core/settings/layer_settings.h"

// Searches for three edge points of the disk. Writes edgePointCount (0 or 3)
// and, on success, the three points. The trace goes to the reporter when its
// debugLevel is exactly 2. Returns true when three points were found.
bool FindDiskCircle(const uint8_t* pixels, int width, int height, float minStartBrightness,
                    float dimFraction, float brightFraction, float distanceFraction,
                    int& edgePointCount, EdgePoint edgePoints[3], const Reporter& reporter);

// FindDiskCircle, and when that fails a second search with the distance
// fraction lowered by 0.05 (only when the lowered value is not negative).
bool FindDiskCircleWithRetry(const uint8_t* pixels, int width, int height,
                             float minStartBrightness, float dimFraction, float brightFraction,
                             float distanceFraction, int& edgePointCount,
                             EdgePoint edgePoints[3], const Reporter& reporter);

// The circle through three points, in single precision. Returns false and a
// zero centre and radius when the points are collinear (or coincide), so the
// result is never NaN or infinite.
bool CircleThroughPoints(float x1, float y1, float x2, float y2, float x3, float y3,
                         float& centreX, float& centreY, float& radius);

// The circle through three edge points with centre and radius truncated to
// ints. Returns false and the empty circle (0, 0, 0) when the points have no
// circle or the circle does not fit into ints.
bool FitDiskCircle(const EdgePoint points[3], DiskCircle& disk);

// The detection of a new prominence image: the search with a minimum start
// brightness of 0.75, then with 0.5; on success three edge points and the
// fitted circle go into settings, otherwise edgePointCount and the circle
// become 0 and "Unable to find disk circle!" is logged at every level.
// Returns true when a circle was found.
bool DetectDiskCircle(const uint8_t* pixels, int width, int height, float dimFraction,
                      float brightFraction, float distanceFraction, LayerSettings& settings,
                      const Reporter& reporter);
