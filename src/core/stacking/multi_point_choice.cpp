// The frames of a "Best N%" Multi-point stack chosen area by area, and their
// sums weighed where their areas chose them.

#include "core/stacking/multi_point_pass.h"

namespace multi_point_detail {

// Chooses the frames area by area: every frame of the video, aligned as a
// whole, is rated in each area (kTile pixels a side) by its sharpness there
// (the mean squared step between neighbouring pixels), and each area takes
// its chosen_ sharpest frames where they are clearly sharper there than the
// whole-frame choice, which the other areas keep. The frames that some
// area took are stacked, the best frame first and the others in their
// order; each counts where it was chosen, blended between the areas'
// centres. Where no area chooses, the whole-frame choice is stacked plainly.
StackOutcome MultiPass::ChooseLocally() {
  tileColumns_ = (width_ + kTile - 1) / kTile;
  tileRows_ = (height_ + kTile - 1) / kTile;
  const size_t tiles = size_t(tileColumns_) * size_t(tileRows_);
  std::vector<float> sharpness(size_t(population_) * tiles, 0.0f);
  // the same of the area's even and of its odd rows: two measures of a
  // frame's sharpness there whose noise is apart
  std::vector<float> evenRows(size_t(population_) * tiles, 0.0f), oddRows(size_t(population_) * tiles, 0.0f);
  std::vector<Found> found(static_cast<size_t>(population_));
  const StackingKernels& kernels = Kernels();
  auto rate = [&](int e, int worker) {
    Worker& w = workerData_[worker];
    FrameEntry copy = entries_[e];
    float score = 0;
    ReadFrame(copy, w);
    AlignGlobally(w, copy, &score);
    if (size_t(copy.frameIndex) < found.size()) {
      Found& f = found[size_t(copy.frameIndex)];
      f.x = e == 0 ? 0 : copy.xOffset;  // (the best frame stays where it is)
      f.y = e == 0 ? 0 : copy.yOffset;
      f.score = e == 0 ? 0.0f : score;
      f.known = true;
    }
    // (tile by tile, each its frames in a row)
    float* out = &sharpness[size_t(e)];
    float* even = &evenRows[size_t(e)];
    float* odd = &oddRows[size_t(e)];
    // stack pixel (x, y) shows the frame's (x - xOffset, y - yOffset)
    for (int ty = 0; ty < tileRows_; ++ty)
      for (int tx = 0; tx < tileColumns_; ++tx) {
        const int x0 = std::max(tx * kTile - copy.xOffset, 0);
        const int x1 = std::min((tx + 1) * kTile - copy.xOffset, width_ - 1);
        const int y0 = std::max(ty * kTile - copy.yOffset, 0);
        const int y1 = std::min((ty + 1) * kTile - copy.yOffset, height_ - 1);
        uint64_t halves[2] = {0, 0}, counts[2] = {0, 0};  // of the even and of the odd rows
        if (x1 > x0 && y1 > y0) {
          kernels.stepSquares(w.grey + size_t(y0) * size_t(width_) + size_t(x0), size_t(width_), x1 - x0, y1 - y0,
                              halves);
          counts[0] = uint64_t((y1 - y0 + 1) / 2) * uint64_t(x1 - x0);
          counts[1] = uint64_t((y1 - y0) / 2) * uint64_t(x1 - x0);
        }
        const size_t at = (size_t(ty) * size_t(tileColumns_) + size_t(tx)) * size_t(population_);
        const uint64_t sum = halves[0] + halves[1], n = counts[0] + counts[1];
        out[at] = n ? float(double(sum) / double(n)) : 0.0f;
        even[at] = counts[0] ? float(double(halves[0]) / double(counts[0])) : 0.0f;
        odd[at] = counts[1] ? float(double(halves[1]) / double(counts[1])) : 0.0f;
      }
  };
  if (!RunOrdered(0, population_, workers_, rate, nullptr, [this] { return Stopping(0); }) || stopped_.load())
    return StackOutcome::Stopped;
  std::vector<uint8_t> chosen(size_t(population_) * tiles, 0);
  std::vector<int> order(static_cast<size_t>(chosen_)), half(static_cast<size_t>(chosen_));
  // the chosen_ sharpest frames in area t by a measure, into first: equal
  // ones in the order of the whole-frame choice
  std::vector<std::pair<float, int>> keyed(static_cast<size_t>(population_));
  auto sharpestIn = [&](const std::vector<float>& by, size_t t, std::vector<int>* first) {
    for (int e = 0; e < population_; ++e) keyed[size_t(e)] = {by[t * size_t(population_) + size_t(e)], e};
    std::partial_sort(keyed.begin(), keyed.begin() + chosen_, keyed.end(),
                      [](const std::pair<float, int>& a, const std::pair<float, int>& b) {
                        return a.first > b.first || (a.first == b.first && a.second < b.second);
                      });
    for (int k = 0; k < chosen_; ++k) (*first)[size_t(k)] = keyed[size_t(k)].second;
  };
  // what the noise adds to a frame's sharpness: two steps, each of twice
  // the noise's variance
  const double floor = 4.0 * double(noise_) * double(noise_);
  int local = 0;
  for (size_t t = 0; t < tiles; ++t) {
    // The area's own choice where it is clearly sharper there than the
    // whole-frame choice (beyond the noise): elsewhere the frames differ
    // there by their noise only, and the whole-frame choice keeps the
    // areas' frames, and so their positions below a pixel, alike. How much
    // sharper is judged without the favour of the noise that chose them:
    // frames chosen by the even rows are measured on the odd ones, and the
    // other way round. Clearly sharper means by kLocalGain of what the
    // structure adds to the sharpness there, and at least by kLocalGain of
    // what the noise adds: a frame noisier than the others looks sharper
    // in both halves of its rows, and where the structure is below the
    // noise (the sky, a flat disk) nothing else tells the frames apart.
    auto gainOn = [&](const std::vector<float>& by, const std::vector<float>& on, double* whole) {
      sharpestIn(by, t, &half);
      double own = 0, theirs = 0;
      for (int k = 0; k < chosen_; ++k) {
        own += on[t * size_t(population_) + size_t(half[size_t(k)])];
        theirs += on[t * size_t(population_) + size_t(k)];
      }
      *whole += theirs / chosen_ / 2;
      return (own - theirs) / chosen_ / 2;
    };
    double whole = 0;
    const double gain = gainOn(evenRows, oddRows, &whole) + gainOn(oddRows, evenRows, &whole);
    const bool clearly = gain > kLocalGain * std::max(whole - floor, floor);
    local += clearly;
    if (clearly) sharpestIn(sharpness, t, &order);
    for (int k = 0; k < chosen_; ++k) chosen[size_t(clearly ? order[size_t(k)] : k) * tiles + t] = 1;
  }
  // the stacked frames first (the best frame among them, whatever the
  // areas said: it made the mask), in their order
  std::vector<FrameEntry> reordered;
  std::vector<uint8_t> rows;
  reordered.reserve(size_t(population_));
  for (int pass = 0; pass < 2; ++pass)
    for (int e = 0; e < population_; ++e) {
      const uint8_t* c = &chosen[size_t(e) * tiles];
      const bool taken = e == 0 || std::any_of(c, c + tiles, [](uint8_t v) { return v != 0; });
      if (taken != (pass == 0)) continue;
      reordered.push_back(entries_[e]);
      if (pass == 0) rows.insert(rows.end(), c, c + tiles);
    }
  std::copy(reordered.begin(), reordered.end(), entries_);
  count_ = int(rows.size() / tiles);
  found_ = std::move(found);
  PlanGroups();
  p_.log.Log(0, "Frame choice: the best %d of %d frames, chosen area by area in %d of %d areas of %dx%d pixels "
             "(by the whole frame in the others); %d frames take part",
             chosen_, population_, local, int(tiles), kTile, kTile, count_);
  if (local == 0) return StackOutcome::Done;  // the whole-frame choice everywhere: a plain stack of it
  tileChosen_ = std::move(rows);
  const size_t pixels = size_t(width_) * size_t(height_);
  weightedSums_ = NewArray<uint64_t>(pixels, true);
  weights_ = NewArray<uint32_t>(pixels, true);
  if (!weightedSums_ || !weights_) return StackOutcome::OutOfMemory;
  {  // per column: the area on its left and the share of the one on its right
    columnTile_.resize(size_t(width_));
    columnWeight_.resize(size_t(width_));
    for (int x = 0; x < width_; ++x) {
      const float u = std::clamp((float(x) + 0.5f) / kTile - 0.5f, 0.0f, float(tileColumns_ - 1));
      const int i = std::min(int(u), std::max(tileColumns_ - 2, 0));
      columnTile_[size_t(x)] = i;
      columnWeight_[size_t(x)] = uint32_t(std::lround((u - float(i)) * 256.0f));
    }
    // runs of columns between the same two areas (columnTile_ only grows)
    columnRuns_.clear();
    for (int x = 0; x < width_;) {
      int end = x + 1;
      while (end < width_ && columnTile_[size_t(end)] == columnTile_[size_t(x)]) ++end;
      columnRuns_.emplace_back(x, end);
      x = end;
    }
  }
  return StackOutcome::Done;
}

// The tile rows (the upper one and the one below) whose areas weigh stack
// row y.
static void TileRowsOf(int y, int tileRows, int* upper, int* lower) {
  const float v = std::clamp((float(y) + 0.5f) / kTile - 0.5f, 0.0f, float(tileRows - 1));
  *upper = std::min(int(v), std::max(tileRows - 2, 0));
  *lower = tileRows > 1 ? *upper + 1 : *upper;
}

void TakenRowRuns(const uint8_t* chosen, int tileColumns, int tileRows, int height,
                  std::vector<std::pair<int, int>>* runs) {
  std::vector<uint8_t> rowTaken(static_cast<size_t>(tileRows));
  for (int j = 0; j < tileRows; ++j) {
    const uint8_t* row = chosen + size_t(j) * size_t(tileColumns);
    rowTaken[size_t(j)] = std::any_of(row, row + tileColumns, [](uint8_t v) { return v != 0; });
  }
  runs->clear();
  for (int y = 0; y < height; ++y) {
    int upper, lower;
    TileRowsOf(y, tileRows, &upper, &lower);
    if (!rowTaken[size_t(upper)] && !rowTaken[size_t(lower)]) continue;
    if (!runs->empty() && runs->back().second == y) {
      runs->back().second = y + 1;
    } else {
      runs->emplace_back(y, y + 1);
    }
  }
}

void MultiPass::TakenRows(int f, std::vector<std::pair<int, int>>* runs) const {
  TakenRowRuns(&tileChosen_[size_t(f) * size_t(tileColumns_) * size_t(tileRows_)], tileColumns_, tileRows_, height_,
               runs);
}

// Columns [a, e) of a row of weighted sums: each sample times its weight,
// 256 where the four areas around chose the frame, 0 where none did, else
// blended between the areas' centres (a weight of 0 adds nothing). A
// frame's sample times its weight fits 32 bits.
template <typename Sample>
#if defined(__GNUC__)
__attribute__((always_inline))  // into each compiled form of the two below
#endif
inline void AddRowWeighted(uint64_t* __restrict sums, uint32_t* __restrict weights,
                           const Sample* __restrict samples, const uint32_t* __restrict columnWeight, int a, int e,
                           uint32_t topLeft, uint32_t topRight, uint32_t bottomLeft, uint32_t bottomRight,
                           uint32_t fy) {
  if (topLeft && topRight && bottomLeft && bottomRight) {
    for (int x = a; x < e; ++x) sums[x] += uint64_t(uint32_t(samples[x]) << 8);
    for (int x = a; x < e; ++x) weights[x] += 256;
    return;
  }
  if (!topLeft && !topRight && !bottomLeft && !bottomRight) return;
  for (int x = a; x < e; ++x) {
    const uint32_t fx = columnWeight[x];
    const uint32_t upper = topLeft * (256 - fx) + topRight * fx, lower = bottomLeft * (256 - fx) + bottomRight * fx;
    const uint32_t weight = (upper * (256 - fy) + lower * fy + 128) >> 8;  // 256: chosen all round
    sums[x] += uint64_t(uint32_t(samples[x]) * weight);
    weights[x] += weight;
  }
}

// The same for the sums of 8-bit and of 16-bit videos, compiled for AVX2
// as well and chosen by the processor (the same integers).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
static void AddRowWeighted8(uint64_t* sums, uint32_t* weights, const uint16_t* samples, const uint32_t* columnWeight,
                            int a, int e, uint32_t topLeft, uint32_t topRight, uint32_t bottomLeft,
                            uint32_t bottomRight, uint32_t fy) {
  AddRowWeighted(sums, weights, samples, columnWeight, a, e, topLeft, topRight, bottomLeft, bottomRight, fy);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
static void AddRowWeighted16(uint64_t* sums, uint32_t* weights, const uint32_t* samples,
                             const uint32_t* columnWeight, int a, int e, uint32_t topLeft, uint32_t topRight,
                             uint32_t bottomLeft, uint32_t bottomRight, uint32_t fy) {
  AddRowWeighted(sums, weights, samples, columnWeight, a, e, topLeft, topRight, bottomLeft, bottomRight, fy);
}

// Adds the frame in the worker's sums (one frame's warped samples, in the
// rows TakenRows gave it) to the weighted sums, weighed where its areas
// chose it (linear between the areas' centres), and clears the worker's
// sums.
void MultiPass::AddWeighted(int f, Worker& w) {
  const uint8_t* chosen = &tileChosen_[size_t(f) * size_t(tileColumns_) * size_t(tileRows_)];
  const std::vector<int>& columnTile = columnTile_;
  const std::vector<std::pair<int, int>>& runs = columnRuns_;
  // the pixels the frame reaches, as WarpRows adds it
  const int xOffset = entries_[f].xOffset, yOffset = entries_[f].yOffset;
  const int x0 = std::max(0, xOffset), x1 = std::min(width_, width_ + xOffset);
  uint64_t* const weightedSums = weightedSums_.get();
  uint32_t* const weights = weights_.get();
  uint16_t* const partial8 = w.partial8;
  uint32_t* const partial16 = w.partial16;
  const int start = &w == &workerData_[0] ? 0 : bands_ / 2;
  for (int k = 0; k < bands_; ++k) {
    const int band = (start + k) % bands_;
    const int t0 = band * bandRows_, t1 = std::min(height_, t0 + bandRows_);
    // the band's rows the frame counts in (the others hold nothing)
    int r0 = t1, r1 = t0;
    for (const auto& rows : w.takenRows) {
      if (rows.second <= t0 || rows.first >= t1) continue;
      r0 = std::min(r0, std::max(rows.first, t0));
      r1 = std::max(r1, std::min(rows.second, t1));
    }
    if (r1 <= r0) continue;
    std::lock_guard<std::mutex> lock(locks_[band]);
    for (int y = r0; y < r1; ++y) {
      const bool inside = y - yOffset >= 0 && y - yOffset < height_;
      const float v = std::clamp((float(y) + 0.5f) / kTile - 0.5f, 0.0f, float(tileRows_ - 1));
      const int j = std::min(int(v), std::max(tileRows_ - 2, 0));
      const uint32_t fy = uint32_t(std::lround((v - float(j)) * 256.0f));
      const uint8_t* top = chosen + size_t(j) * size_t(tileColumns_);
      const uint8_t* bottom = tileRows_ > 1 ? top + tileColumns_ : top;
      const size_t row = size_t(y) * size_t(width_);
      for (const auto& run : runs) {
        const int i = columnTile[size_t(run.first)];
        const int i1 = tileColumns_ > 1 ? i + 1 : i;
        // the frame's part of the run, which it reaches
        const int a = inside ? std::clamp(x0, run.first, run.second) : run.second;
        const int e = inside ? std::clamp(x1, a, run.second) : run.second;
        if (partial8) {
          AddRowWeighted8(weightedSums + row, weights + row, partial8 + row, columnWeight_.data(), a, e, top[i],
                          top[i1], bottom[i], bottom[i1], fy);
        } else {
          AddRowWeighted16(weightedSums + row, weights + row, partial16 + row, columnWeight_.data(), a, e, top[i],
                           top[i1], bottom[i], bottom[i1], fy);
        }
      }
      // the worker's sums cleared for its next frame
      if (partial8) {
        std::memset(partial8 + row, 0, size_t(width_) * sizeof(uint16_t));
      } else {
        std::memset(partial16 + row, 0, size_t(width_) * sizeof(uint32_t));
      }
    }
  }
}

// The accumulator from the weighted sums: each pixel's weighted mean times
// the frames chosen (what the stack's average divides by).
void MultiPass::FinishWeighted() {
  const size_t pixels = size_t(width_) * size_t(height_);
  for (size_t k = 0; k < pixels; ++k) {
    p_.accumulator[k] =
        weights_[k] ? uint32_t((weightedSums_[k] * uint64_t(chosen_) + weights_[k] / 2) / weights_[k]) : 0u;
  }
}

}  // namespace multi_point_detail
