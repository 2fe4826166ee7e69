#pragma once
// Multi-point alignment ("Multi-point"): the second half of
// SER_Reader::StackFrames when local seeing is to be taken out.
//
// Every frame is first aligned as a whole on the best one, by the
// alignment region, exactly as "Features in ROI" aligns it. The best
// frames (up to kReferenceFrames), so aligned, are averaged into a
// reference, less noisy than one frame; a grid of alignment points is laid
// over it and the points on structure are kept (alignment_points.h). The
// frames are then bent onto the reference, once more averaged, and that
// sharper reference is the one the stack is aligned on. Then each frame:
// the local shift of every point (an exhaustive search around the point's
// globally aligned position, refined below a pixel), outliers among
// neighbouring points replaced, the measurement noise taken out (each
// shift weighed by its precision against its neighbours' and shrunk toward
// none by how far the frame's shifts exceed their noise: a frame without
// local seeing keeps next to no local shift), a smooth displacement field
// from the points, and the frame warped by it and added to the accumulator.
//
// With a choice of the best frames ("Best N%"), each area of the picture
// (64 pixels a side) takes its own best frames where they are clearly
// sharper there than the whole-frame choice; the frames are then added with
// weights, blended between the areas' centres, and the accumulator receives
// each pixel's weighted mean times the number of frames chosen.
//
// The work is spread over groups of frames. A worker reads a frame whole,
// measures it and warps it at once into sums of its own, the frame's size
// (16 bits for 8-bit videos, 32 for 16-bit ones), which it adds to the
// accumulator band by band, under the band's lock, at the end of the group:
// each frame is read once. Memory: a frame, its grey plane and the sums per
// worker, the reference, the shifts of up to kMeanFrames frames; nothing
// grows with the length of the video but the list of frames itself.

#include <vector>

#include "core/settings/layer_settings.h"
#include "core/stacking/align_accumulate.h"
#include "core/stacking/alignment_points.h"

constexpr int kReferenceFrames = 16;

// Multi-point alignment of entries [0, count), ordered best first, added to
// the pass's accumulator. Entries [count, population) are frames of the
// video that are not stacked; they may be measured for the points' mean
// positions. Falls back to AlignAndAccumulate (global alignment) with a
// log line when there is a single frame or no point on structure. points,
// when given, receives the blocks of the alignment points used, in frame
// coordinates (empty after a fall back).
StackOutcome MultiPointAlignAndAccumulate(const StackPass& pass, const ImageRegion& region,
                                          const PointSettings& settings, FrameEntry* entries, int count,
                                          int population, std::vector<ImageRegion>* points);
