/*
 * Rebuilds the stacked image straight from the bytes of a grey SER file, so that
 * SER_Reader::StackFrames can be compared with it byte for byte. Frames come either from a user
 * list or from ranking every frame by ContrastScore over the clipped region. The first frame
 * stacked gives the mask that AlignToMask matches the others against. Every sample is then summed
 * at its shifted place and averaged. ReferenceResult also carries the count, the best frame and
 * each offset, so that log lines can be checked too.
 */
#pragma once
// The stacking written out plainly, sample by sample, from the pieces that
// are tested on their own (ContrastScore, AlignToMask): the fast stacking
// must give exactly the same image.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/settings/layer_settings.h"
#include "core/settings/preferences.h"
#include "core/stacking/frame_align.h"
#include "core/stacking/frame_quality.h"

namespace stackingtest {

struct ReferenceResult {
  std::vector<uint8_t> output;
  int count = 0;
  int bestIndex = -1;
  std::vector<FrameEntry> stacked;  // in stacking order, with offsets
};

inline ReferenceResult ReferenceStack(const std::string& path, const Preferences& p, int percentage,
                                      ImageRegion a, const std::vector<int>& userFrames = {}) {
  std::vector<uint8_t> file;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) file.push_back(uint8_t(c));
    std::fclose(f);
  }
  // Reads a little-endian 32-bit header field. The header's endian flag is never consulted.
  auto i32 = [&](size_t o) { return int(file[o] | file[o + 1] << 8 | file[o + 2] << 16 | uint32_t(file[o + 3]) << 24); };
  // B is the number of bytes per sample: two only for a declared depth of 16, and one otherwise.
  const int W = i32(26), H = i32(30), B = i32(34) == 16 ? 2 : 1;
  int N = i32(38);
  auto sample = [&](int frame, int x, int y) -> uint32_t {
    // Samples follow the 178-byte header frame by frame, then row by row. For example, 16-bit with
    // W=2, frame 0, x=1, y=0 gives byte 180. Past the file's end a sample reads 0, so a frame that
    // is cut short adds zeros.
    size_t o = 178 + (size_t(frame) * W * H + size_t(y) * W + x) * B;
    if (frame < 0 || o + B > file.size()) return 0;
    return B == 1 ? file[o] : uint32_t(file[o] | file[o + 1] << 8);
  };
  // This 8-bit view, used for scoring and alignment, keeps only the high byte of a 16-bit sample.
  auto grey = [&](int frame, int x, int y) { return uint8_t(B == 1 ? sample(frame, x, y) : sample(frame, x, y) >> 8); };

  // Frame region, cut to the frame.
  int x0 = std::clamp(a.x + p.ClippedMarginWidth, 0, W), y0 = std::clamp(a.y + p.ClippedMarginWidth, 0, H);
  // For example, region (30,20,60,50) with margin 10 on a 160x120 frame spans (40,30) to (100,80).
  int x1 = std::clamp(a.x + p.ClippedMarginWidth + a.width, 0, W);
  int y1 = std::clamp(a.y + p.ClippedMarginWidth + a.height, 0, H);
  ImageRegion r;
  r.x = x0;
  r.y = y0;
  // Width and height are zeroed together, so the alignment check below only needs to test width.
  r.width = x1 > x0 && y1 > y0 ? x1 - x0 : 0;
  r.height = x1 > x0 && y1 > y0 ? y1 - y0 : 0;

  ReferenceResult result;
  std::vector<FrameEntry> entries;
  // A user list is stacked in list order, with no scoring and no frame limit, and bestIndex stays
  // -1.
  if (!userFrames.empty()) {
    for (int index : userFrames) {
      FrameEntry e;
      e.frameIndex = index;
      entries.push_back(e);
    }
    result.count = int(userFrames.size());
  } else {
    FrameLimit limit = FrameLimitFor(p.WhichFrames);
    if (limit.limit > 0) N = std::min(N, limit.limit);
    result.count = FramesForPercentage(N, percentage);
    for (int i = 0; i < N; ++i) {
      FrameEntry e;
      e.frameIndex = i;
      // At 100 percent no score is computed, and every entry keeps its default.
      if (percentage != 100) {
        std::vector<uint8_t> block;
        for (int y = r.y; y < r.y + r.height; ++y)
          for (int x = r.x; x < r.x + r.width; ++x) block.insert(block.end(), 3, grey(i, x, y));
        e.score = ContrastScore(block.data(), r.width, r.height, p.ContrastThreshold);
      }
      entries.push_back(e);
    }
    SortByScore(entries.data(), entries.size());
    if (N > 0) result.bestIndex = entries[0].frameIndex;
  }
  // Only the first count entries left after sorting are stacked.
  entries.resize(size_t(result.count));

  const bool align = result.count > 1 && std::strcmp(p.AlignmentAlgorithm, "Features in ROI") == 0 && r.width > 0;
  std::vector<uint8_t> mask;
  for (size_t f = 0; align && f < entries.size(); ++f) {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) rgb.insert(rgb.end(), 3, grey(entries[f].frameIndex, x, y));
    // The first stacked frame is the reference. Its region, taken from the first byte of each
    // pixel, becomes the mask, and the frame itself keeps offset zero.
    if (f == 0) {
      for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) mask.insert(mask.end(), 3, rgb[(size_t(y) * W + x) * 3]);
    } else {
      AlignToMask(rgb.data(), W, H, mask.data(), r, &entries[f].xOffset, &entries[f].yOffset);
    }
  }
  std::vector<uint32_t> sums(size_t(W) * H, 0);
  for (const FrameEntry& e : entries)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // Each sample moves by its frame's offset, and a sample that lands outside the frame is
        // dropped.
        int tx = x + e.xOffset, ty = y + e.yOffset;
        if (tx >= 0 && tx < W && ty >= 0 && ty < H) sums[size_t(ty) * W + tx] += sample(e.frameIndex, x, y);
      }
  for (uint32_t s : sums) {
    // Truncating average, then the high byte for 16-bit. For example, 0x1234 and 0x1236 sum to
    // 0x246A, halve to 0x1235 and give 0x12.
    if (result.count > 1) s /= uint32_t(result.count);
    if (B == 2) s >>= 8;
    result.output.insert(result.output.end(), 3, uint8_t(s));
  }
  result.stacked = entries;
  return result;
}

}  // namespace stackingtest
