#pragma once
// The pass of MultiPointAlignAndAccumulate (multi_point.h), shared by its
// two source files: multi_point.cpp (the reference, the points and the
// stacking) and multi_point_choice.cpp (the frames chosen area by area).
// Not for use elsewhere.

#include "core/stacking/multi_point.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>

#include "core/common/large_buffer.h"
#include "core/common/report.h"
#include "core/common/text.h"
#include "core/stacking/frame_align.h"
#include "core/stacking/ordered_work.h"
#include "core/stacking/sample_convert.h"
#include "core/stacking/stacking_kernels.h"
#include <vector>

#include "core/stacking/alignment_points.h"

namespace multi_point_detail {

constexpr int kMaxGroup = 32;        // frames a worker sums before adding them to the accumulator
static_assert(kMaxGroup * 255 <= 0xFFFF, "a group's 8-bit samples are summed in 16 bits");
constexpr int kMinGroupsPerWorker = 2;
constexpr int kProbePoints = 96;     // points whose shifts in the reference frames choose the search
constexpr int kProbeSearch = 16;     // the search those points get, pixels each way
constexpr double kDenseSeeing = 0.5;  // local shifts, pixels rms, that call for points half a block apart
constexpr int kMeanFrames = 128;     // frames whose mean shifts set the stack's geometry
constexpr size_t kPad = 64;          // readable bytes past a frame's samples (the warp reads a little past)
constexpr int kTile = 64;            // pixels a side of the areas whose frames are chosen each on its own
constexpr double kLocalGain = 0.15;   // sharper by this share in an area (of its structure and noise): the area chooses

// What a frame's log line says.
struct FrameResult {
  float score = 0;  // of the whole-frame alignment
  float rms = 0;    // of the local shifts, pixels
  int measured = 0, replaced = 0;
};

// A point's shift as kept between measuring a frame and warping it, in
// 1/256 pixel (shifts stay within kMaxPointSearch + 1 pixels).
struct KeptShift {
  int16_t dx = 0, dy = 0;
  uint16_t sad = 0;  // per pixel of the block, in 1/256 grey level
  PointState state = PointState::Missing;
};

// A worker's buffers: from the pass's arena, and the small ones of its own.
struct Worker {
  uint8_t* raw = nullptr;       // a whole frame's samples
  uint8_t* grey = nullptr;      // its grey plane (the samples themselves for 8-bit videos)
  uint16_t* partial8 = nullptr;   // 8-bit videos: the frame's sums over a group, zero between groups
  uint32_t* partial16 = nullptr;  // 16-bit videos: the same
  uint32_t* sads = nullptr;     // a point's SAD table
  uint32_t* scratch = nullptr;  // for the whole-frame search
  // its frames' part of the reference (8-bit videos: partial8, zero again
  // before the stack)
  uint16_t* referenceSums = nullptr;
  std::vector<PointShift> shifts;
  PointScratch pointScratch;
  FieldScratch fieldScratch;
  ShrinkScratch shrinkScratch;
  WarpRowScratch warpScratch;
  DisplacementField field;  // of the frame in hand
  std::vector<std::pair<int, int>> takenRows;  // with a local choice: the stack rows the frame counts in
};

// The runs of stack rows [first, end) that some area weighs a frame in,
// given which of the areas (kTile pixels a side, tileColumns x tileRows of
// them, row by row) chose it: elsewhere its weight is 0 (each stack pixel
// is weighed by the four areas whose centres are around it).
void TakenRowRuns(const uint8_t* chosen, int tileColumns, int tileRows, int height,
                  std::vector<std::pair<int, int>>* runs);

class MultiPass {
 public:
  MultiPass(const StackPass& pass, const ImageRegion& region, const PointSettings& settings, FrameEntry* entries,
            int count, int population)
      : p_(pass), region_(region), settings_(settings), entries_(entries), count_(count), chosen_(count),
        population_(std::max(count, population)),
        width_(pass.reader.Width()), height_(pass.reader.Height()), b_(pass.reader.BytesPerSample()),
        rowBytes_(size_t(width_) * size_t(b_)), align_(region.width > 0 && region.height > 0),
        window_(SearchWindowFor(region, width_, height_)), bandRows_(BandRows(rowBytes_, height_)),
        bands_((height_ + bandRows_ - 1) / bandRows_), references_(std::min(count, kReferenceFrames)) {}

  StackOutcome Run(std::vector<ImageRegion>* points);

 private:
  bool Prepare();
  void ReadFrame(const FrameEntry& entry, Worker& w, bool grey = true) const;
  bool MakeMask(const Worker& w);
  void AlignGlobally(Worker& w, FrameEntry& entry, float* score) const;
  void Measure(Worker& w, const FrameEntry& entry, const std::vector<int>& points, const FieldPlan& plan,
               const PointNeighbours* neighbours, DisplacementField& field, FrameResult* result) const;
  void FieldFromShifts(Worker& w, const std::vector<int>& points, const FieldPlan& plan, DisplacementField& field,
                       FrameResult* result) const;
  float MeasurementNoise() const;
  float ReferenceNoise() const;
  void AddToReference(Worker& w, const FrameEntry& entry, const DisplacementField& field);
  void FinishReference();
  HeldRows WholeFrame(const uint8_t* data, int bytes) const {
    HeldRows held;
    held.data = data;
    held.top = 0;
    held.count = height_;
    held.width = width_;
    held.height = height_;
    held.bytes = bytes;
    return held;
  }
  StackOutcome BuildReference();
  StackOutcome ChooseLayout(int size, int* search, int* spacing);
  StackOutcome RefineReference();
  bool EachReferenceFrame(int first, const std::function<void(int k, Worker& w)>& work);
  StackOutcome MeasureMeanShifts();
  void RunGroup(int group, int worker);
  void FlushGroup(int worker);
  int GroupStart(int group) const { return int(int64_t(count_) * group / groups_); }
  void PlanGroups();
  StackOutcome ChooseLocally();
  void TakenRows(int f, std::vector<std::pair<int, int>>* runs) const;
  void AddWeighted(int f, Worker& w);
  void FinishWeighted();
  bool Stopping(int worker);
  void LogGroup(int group) const;

  const StackPass& p_;
  const ImageRegion region_;
  const PointSettings settings_;
  FrameEntry* const entries_;
  int count_;             // entries stacked (with a local choice: those chosen for some area)
  const int chosen_;      // frames chosen for each area (the whole frame: count_)
  const int population_;  // entries that may be measured
  const int width_, height_, b_;
  const size_t rowBytes_;
  const bool align_;
  const SearchWindow window_;
  const int bandRows_, bands_;
  const int references_;
  int groups_ = 1, workers_ = 1;
  PointGrid grid_;
  std::vector<int> points_;
  std::vector<PointPrecision> precisions_;  // per point; empty: shifts taken as measured
  PointNeighbours neighbours_;
  FieldPlan plan_;
  std::vector<float> meanX_, meanY_;  // per point: the mean shift over frames, taken off every shift
  std::unique_ptr<KeptShift[]> kept_;  // stacked frames' shifts, point by point, when measured with the means
  std::vector<int> keptSlot_;         // per stacked entry: its place in kept_, -1 none
  float noise_ = 0;                   // the best frame's noise deviation, grey levels
  DisplacementField noField_;
  Worker workerData_[2];
  BufferArena arena_;
  uint8_t* reference_ = nullptr;     // grey, the frame's size
  uint8_t* block_ = nullptr;         // the best frame's region as grey RGB
  uint8_t* mask_ = nullptr;          // grey, the region's size
  std::unique_ptr<FrameResult[]> results_;
  // The local choice of frames: the areas (kTile pixels a side), per
  // stacked entry which areas chose it, and the weighted sums of the stack
  // and their weights (empty: every stacked frame counts everywhere).
  int tileColumns_ = 0, tileRows_ = 0;
  std::vector<uint8_t> tileChosen_;
  // per stack column: the area on its left, the share of the one on its
  // right (in 256ths); and the runs of columns between the same two areas
  std::vector<int> columnTile_;
  std::vector<uint32_t> columnWeight_;
  std::vector<std::pair<int, int>> columnRuns_;
  // The frames' whole-frame offsets found for the areas' choice, by frame
  // index (none known: empty).
  struct Found {
    int32_t x = 0, y = 0;
    float score = 0;
    bool known = false;
  };
  std::vector<Found> found_;
  std::unique_ptr<uint64_t[]> weightedSums_;
  std::unique_ptr<uint32_t[]> weights_;
  std::unique_ptr<std::mutex[]> locks_;  // one per band
  std::atomic<bool> stopped_{false};
};

}  // namespace multi_point_detail
