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

namespace {

constexpr int kMaxGroup = 32;        // frames a worker sums before adding them to the accumulator
static_assert(kMaxGroup * 255 <= 0xFFFF, "a group's 8-bit samples are summed in 16 bits");
constexpr int kMinGroupsPerWorker = 2;
constexpr int kProbePoints = 96;     // points whose shifts in the reference frames choose the search
constexpr int kProbeSearch = 16;     // the search those points get, pixels each way
constexpr double kDenseSeeing = 0.5;  // local shifts, pixels rms, that call for points half a block apart
constexpr int kMeanFrames = 128;     // frames whose mean shifts set the stack's geometry
constexpr size_t kPad = 64;          // readable bytes past a frame's samples (the warp reads a little past)
constexpr int kTile = 64;            // pixels a side of the areas whose frames are chosen each on its own
constexpr double kLocalGain = 0.15;   // sharper by this much in an area (above its noise): the area chooses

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
};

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

bool MultiPass::Stopping(int worker) {
  if (worker == 0 && !stopped_.load(std::memory_order_relaxed) && p_.hooks.shouldStop && p_.hooks.shouldStop()) {
    stopped_.store(true);
  }
  return stopped_.load(std::memory_order_relaxed);
}

bool MultiPass::Prepare() {
  workers_ = p_.savePngs ? 1 : std::min(p_.workers, 2);
  PlanGroups();
  locks_ = NewArray<std::mutex>(size_t(bands_));
  results_ = NewArray<FrameResult>(size_t(population_));
  if (!locks_ || !results_) return false;
  const size_t pixels = size_t(width_) * size_t(height_);
  const size_t scratchBytes = align_ && !window_.Empty()
                                  ? SearchGreyScratchSize(region_.width, region_.height, window_)
                                  : 0;
  const size_t span = size_t(2 * kMaxPointSearch + 1);
  size_t places[2][6] = {};
  for (int w = 0; w < workers_; ++w) {
    places[w][0] = arena_.Add<uint8_t>(pixels * size_t(b_) + kPad);
    places[w][1] = arena_.Add<uint8_t>(b_ == 2 ? pixels + kPad : 0);
    places[w][2] = arena_.Add<uint32_t>(b_ == 2 ? pixels : 0);
    places[w][3] = arena_.Add<uint16_t>(b_ == 1 ? pixels : 0);
    places[w][4] = arena_.Add<uint32_t>(span * span);
    places[w][5] = arena_.Add<uint32_t>(scratchBytes / 4 + 1);
  }
  const size_t regionPixels = align_ ? size_t(region_.width) * size_t(region_.height) : 0;
  // the reference's sums: for 8-bit videos the workers' own sums, which
  // the stack does not use before the reference is made (and cleared)
  const size_t referencePlace = arena_.Add<uint8_t>(pixels), sumsPlace = arena_.Add<uint16_t>(b_ == 2 ? pixels : 0);
  const size_t moreSumsPlace = arena_.Add<uint16_t>(b_ == 2 && workers_ > 1 ? pixels : 0);
  const size_t blockPlace = arena_.Add<uint8_t>(regionPixels * 3), maskPlace = arena_.Add<uint8_t>(regionPixels);
  if (!arena_.Allocate()) return false;
  reference_ = arena_.Get<uint8_t>(referencePlace);
  block_ = arena_.Get<uint8_t>(blockPlace);
  mask_ = arena_.Get<uint8_t>(maskPlace);
  for (int w = 0; w < workers_; ++w) {
    Worker& worker = workerData_[w];
    worker.raw = arena_.Get<uint8_t>(places[w][0]);
    worker.grey = b_ == 2 ? arena_.Get<uint8_t>(places[w][1]) : worker.raw;
    worker.partial16 = b_ == 2 ? arena_.Get<uint32_t>(places[w][2]) : nullptr;
    worker.partial8 = b_ == 1 ? arena_.Get<uint16_t>(places[w][3]) : nullptr;
    worker.sads = arena_.Get<uint32_t>(places[w][4]);
    worker.scratch = arena_.Get<uint32_t>(places[w][5]);
    if (b_ == 1) worker.referenceSums = worker.partial8;
    else worker.referenceSums = arena_.Get<uint16_t>(w == 0 ? sumsPlace : moreSumsPlace);
  }
  return true;
}

void MultiPass::PlanGroups() {
  groups_ = std::max((count_ + kMaxGroup - 1) / kMaxGroup, kMinGroupsPerWorker * workers_);
  groups_ = (groups_ + workers_ - 1) / workers_ * workers_;
  groups_ = std::max(1, std::min(groups_, count_));
}

void MultiPass::ReadFrame(const FrameEntry& entry, Worker& w, bool grey) const {
  p_.reader.ReadAt(p_.reader.FrameOffset(entry.frameIndex), w.raw, size_t(height_) * rowBytes_);
  if (b_ == 2 && grey) SamplesToGrey(w.raw, 2, size_t(width_) * size_t(height_), w.grey);
}

// Cuts the mask from the best frame's region, as align_accumulate.cpp does.
bool MultiPass::MakeMask(const Worker& w) {
  const size_t rw = size_t(region_.width), rh = size_t(region_.height);
  for (size_t r = 0; r < rh; ++r) {
    const uint8_t* row = w.grey + (size_t(region_.y) + r) * size_t(width_) + size_t(region_.x);
    SamplesToGreyRgb(row, 1, rw, block_ + r * rw * 3);
  }
  ImageRegion whole;
  whole.x = whole.y = 0;
  whole.width = region_.width;
  whole.height = region_.height;
  if (p_.reader.CropRegion(block_, whole, region_.width) != 0) return false;
  for (size_t k = 0; k < rw * rh; ++k) mask_[k] = block_[3 * k];
  return true;
}

// The frame's offsets by the alignment region, as "Features in ROI" finds
// them (the best frame, entry 0, stays where it is).
void MultiPass::AlignGlobally(Worker& w, FrameEntry& entry, float* score) const {
  *score = 0;
  if (&entry == &entries_[0] || !align_) {
    entry.xOffset = entry.yOffset = 0;
    return;
  }
  if (size_t(entry.frameIndex) < found_.size() && found_[size_t(entry.frameIndex)].known) {
    const Found& f = found_[size_t(entry.frameIndex)];  // aligned for the areas' choice
    entry.xOffset = f.x;
    entry.yOffset = f.y;
    *score = f.score;
    return;
  }
  AlignMatch best{region_.x, region_.y, uint64_t(region_.width) * uint64_t(region_.height) * 255};
  if (!window_.Empty()) {
    best = SearchGrey(w.grey, size_t(width_), 0, 0, mask_, region_.width, region_.height, window_, region_.x,
                      region_.y, w.scratch);
  }
  entry.xOffset = region_.x - best.x;
  entry.yOffset = region_.y - best.y;
  *score = AlignScore(best.sad * 3, region_.width, region_.height);
}

// The points' shifts in the frame (already read and aligned as a whole),
// outliers among the neighbours replaced (when given), and the field they
// make.
void MultiPass::Measure(Worker& w, const FrameEntry& entry, const std::vector<int>& points, const FieldPlan& plan,
                        const PointNeighbours* neighbours, DisplacementField& field, FrameResult* result) const {
  const int n = int(points.size());
  w.shifts.resize(size_t(n));
  MeasurePoints(w.grey, reference_, grid_, points, entry.xOffset, entry.yOffset, w.pointScratch, w.shifts.data());
  const int replaced = neighbours ? RejectOutliers(*neighbours, w.shifts.data(), n) : 0;
  FieldFromShifts(w, points, plan, field, result);
  if (result) result->replaced = replaced;
}

// The field of the shifts in w.shifts, their mean over frames taken off
// (once it is known).
void MultiPass::FieldFromShifts(Worker& w, const std::vector<int>& points, const FieldPlan& plan,
                                DisplacementField& field, FrameResult* result) const {
  const int n = int(points.size());
  double squares = 0;
  int measured = 0;
  if (!meanX_.empty()) {
    for (int k = 0; k < n; ++k) {
      if (w.shifts[size_t(k)].state == PointState::Missing) continue;
      w.shifts[size_t(k)].dx -= meanX_[size_t(k)];
      w.shifts[size_t(k)].dy -= meanY_[size_t(k)];
    }
  }
  // the measurement noise taken out (the stack's points only: the probes
  // of ChooseLayout are taken as measured)
  if (&points == &points_ && precisions_.size() == points_.size()) {
    ShrinkShifts(neighbours_, precisions_, MeasurementNoise(), w.shifts.data(), n, w.shrinkScratch);
  }
  for (const PointShift& s : w.shifts) {
    if (s.state == PointState::Missing) continue;
    squares += double(s.dx) * s.dx + double(s.dy) * s.dy;
    ++measured;
  }
  MakeField(grid_, plan, points, w.shifts.data(), w.fieldScratch, field);
  if (result) {
    result->measured = measured;
    result->rms = measured ? float(std::sqrt(squares / (2.0 * measured))) : 0.0f;
  }
}

// The deviation of the noise between a frame and the reference: the best
// frame's, and the reference's (an average of the best frames).
float MultiPass::MeasurementNoise() const {
  return noise_ * std::sqrt(1.0f + 1.0f / float(std::max(references_, 1)));
}

float MultiPass::ReferenceNoise() const { return noise_ / std::sqrt(float(std::max(references_, 1))); }

// Adds the frame (its grey plane, read) to the reference's sums, warped.
void MultiPass::AddToReference(Worker& w, const FrameEntry& entry, const DisplacementField& field) {
  WarpRows(WholeFrame(w.grey, 1), entry.xOffset, entry.yOffset, field, 0, height_, true, w.warpScratch,
           w.referenceSums, nullptr);
}

void MultiPass::FinishReference() {
  const size_t pixels = size_t(width_) * size_t(height_);
  const uint32_t n = uint32_t(references_);
  uint16_t* sums = workerData_[0].referenceSums;
  uint16_t* more = workers_ > 1 ? workerData_[1].referenceSums : nullptr;
  for (size_t k = 0; k < pixels; ++k) {
    const uint32_t sum = uint32_t(sums[k]) + (more ? more[k] : 0u);
    reference_[k] = uint8_t((sum + n / 2) / n);
    sums[k] = 0;
  }
  if (more) std::fill(more, more + pixels, uint16_t(0));
}

// Runs work on the reference frames [first, references_), spread over the
// workers; false when stopped.
bool MultiPass::EachReferenceFrame(int first, const std::function<void(int k, Worker& w)>& work) {
  const bool finished = RunOrdered(
      first, references_, workers_, [&](int k, int worker) { work(k, workerData_[worker]); }, nullptr,
      [this] { return Stopping(0); });
  return finished && !stopped_.load();
}

// The first reference: the best frames aligned as a whole, averaged. Also
// makes the mask and aligns those frames as a whole.
StackOutcome MultiPass::BuildReference() {
  if (Stopping(0)) return StackOutcome::Stopped;
  Worker& w = workerData_[0];
  ReadFrame(entries_[0], w);
  if (align_ && !MakeMask(w)) return StackOutcome::OutOfMemory;
  noise_ = NoiseDeviation(w.grey, width_, height_);
  AlignGlobally(w, entries_[0], &results_[0].score);
  AddToReference(w, entries_[0], noField_);
  const bool finished = EachReferenceFrame(1, [this](int k, Worker& worker) {
    ReadFrame(entries_[k], worker);
    AlignGlobally(worker, entries_[k], &results_[size_t(k)].score);
    AddToReference(worker, entries_[k], noField_);
  });
  if (!finished) return StackOutcome::Stopped;
  FinishReference();
  return StackOutcome::Done;
}

// The search radius and spacing when the settings leave them open, from
// the local shifts of some points in the reference frames, measured with a
// wide search, their measurement noise taken off: a search three and a
// half times their rms (up to kProbeSearch); points half a block apart
// where the seeing bends the frames by kDenseSeeing or more (a block apart
// otherwise: there is little to follow, and the points cost time). (Larger
// points for stronger seeing were tried: at 2.5 pixels rms, blocks of 24
// left a quarter more error than blocks of 16.)
StackOutcome MultiPass::ChooseLayout(int size, int* search, int* spacing) {
  *search = std::min(settings_.search, kMaxPointSearch);
  *spacing = settings_.spacing;
  if (settings_.search > 0 && settings_.spacing > 0) return StackOutcome::Done;
  grid_ = MakePointGrid(width_, height_, size, size, kProbeSearch);
  const std::vector<int> all =
      PrecisePoints(reference_, grid_, SelectPoints(reference_, grid_, NoiseContrast(noise_, references_)),
                    ReferenceNoise(), MeasurementNoise(), nullptr);
  std::vector<int> probes;
  const size_t step = std::max<size_t>(1, all.size() / kProbePoints);
  for (size_t k = 0; k < all.size(); k += step) probes.push_back(all[k]);
  const FieldPlan probePlan = MakeFieldPlan(grid_, probes);
  std::vector<PointPrecision> precisions;
  for (int node : probes) {
    precisions.push_back(
        BlockPrecision(reference_, size_t(width_), grid_.BoxX(node), grid_.BoxY(node), grid_.size, ReferenceNoise()));
  }
  PointNeighbours apart;  // the probes are taken each on its own
  apart.first.assign(probes.size() + 1, 0);
  std::vector<double> frameSquares(size_t(references_), 0.0);
  if (!probes.empty()) {
    const bool finished = EachReferenceFrame(0, [&](int k, Worker& w) {
      ReadFrame(entries_[k], w);
      Measure(w, entries_[k], probes, probePlan, nullptr, w.field, nullptr);
      const float seeing = ShrinkShifts(apart, precisions, MeasurementNoise(), w.shifts.data(), int(probes.size()),
                                        w.shrinkScratch);
      frameSquares[size_t(k)] = double(seeing) * seeing;
    });
    if (!finished) return StackOutcome::Stopped;
  }
  double squares = 0;
  for (int k = 0; k < references_; ++k) squares += frameSquares[size_t(k)];
  const double rms = references_ > 0 ? std::sqrt(squares / references_) : 0.0;
  p_.log.Log(1, "Local shifts in the best frames: %.2f pixels rms", rms);
  if (*search <= 0) *search = std::clamp(int(std::ceil(3.5 * rms)) + 1, 2, kProbeSearch);
  if (*spacing <= 0) *spacing = rms >= kDenseSeeing ? size / 2 : size;
  return StackOutcome::Done;
}

// The reference again, from the same frames bent onto the first one: the
// local blur of averaging them as a whole is gone.
StackOutcome MultiPass::RefineReference() {
  const bool finished = EachReferenceFrame(0, [&](int k, Worker& w) {
    ReadFrame(entries_[k], w);
    Measure(w, entries_[k], points_, plan_, &neighbours_, w.field, nullptr);
    AddToReference(w, entries_[k], w.field);
  });
  if (!finished) return StackOutcome::Stopped;
  FinishReference();
  return StackOutcome::Done;
}

// The reference shows the scene as bent by the mean of its frames' local
// shifts; the stack should show it where it really is, which is where it
// lies on average over time. So each point's mean shift over frames spread
// through the whole video (up to kMeanFrames, whether stacked or not) is
// taken off its shift in every frame. Taken point by point, this also
// takes off what is the point's own in every measurement of it (where its
// structure lies in its block, say).
// When the stacked frames are no more than kMeanFrames, they are those
// frames' first part (the rest spread through the frames not stacked).
// The shifts of the frames so measured that are stacked are kept for the
// stack: each is read and measured once.
// The sums are taken in 1/65536 pixel, so that they do not depend on which
// worker measured which frame.
StackOutcome MultiPass::MeasureMeanShifts() {
  const int samples = std::min(population_, kMeanFrames);
  const size_t n = points_.size();
  const bool all = count_ <= samples;  // every stacked frame among them
  auto entryOf = [&](int i) {
    if (!all) return int(int64_t(i) * population_ / samples);
    if (i < count_) return i;
    return count_ + int(int64_t(i - count_) * (population_ - count_) / (samples - count_));
  };
  keptSlot_.assign(size_t(count_), -1);
  int kept = 0;
  for (int i = 0; i < samples; ++i) {
    const int e = entryOf(i);
    if (e < count_ && keptSlot_[size_t(e)] < 0) keptSlot_[size_t(e)] = kept++;
  }
  kept_ = NewArray<KeptShift>(size_t(std::max(kept, 1)) * n);
  if (!kept_) return StackOutcome::OutOfMemory;
  std::vector<int64_t> sums[2][3];  // per worker: x, y and count per point
  for (int w = 0; w < workers_; ++w)
    for (auto& v : sums[w]) v.assign(n, 0);
  auto work = [&](int i, int worker) {
    Worker& w = workerData_[worker];
    const int e = entryOf(i);
    const bool stacked = e < count_;
    // a stacked frame's offsets and score are the stack's; another's are not kept
    FrameEntry copy = entries_[e];
    FrameEntry& entry = stacked ? entries_[e] : copy;
    float score = 0;
    ReadFrame(entry, w);
    AlignGlobally(w, entry, stacked ? &results_[size_t(e)].score : &score);
    w.shifts.resize(n);
    MeasurePoints(w.grey, reference_, grid_, points_, entry.xOffset, entry.yOffset, w.pointScratch,
                  w.shifts.data());
    const int replaced = RejectOutliers(neighbours_, w.shifts.data(), int(n));
    if (stacked) {
      results_[size_t(e)].replaced = replaced;
      KeptShift* out = kept_.get() + size_t(keptSlot_[size_t(e)]) * n;
      const float pixelScale = 256.0f / float(grid_.size * grid_.size);
      for (size_t k = 0; k < n; ++k) {
        const PointShift& s = w.shifts[k];
        out[k].dx = int16_t(std::lround(s.dx * 256.0f));
        out[k].dy = int16_t(std::lround(s.dy * 256.0f));
        out[k].state = s.state;
        out[k].sad = uint16_t(std::min(std::lround(s.sad * pixelScale), 65535L));
      }
    }
    for (size_t k = 0; k < n; ++k) {
      const PointShift& s = w.shifts[k];
      if (s.state == PointState::Missing) continue;
      sums[worker][0][k] += std::lround(s.dx * 65536.0f);
      sums[worker][1][k] += std::lround(s.dy * 65536.0f);
      sums[worker][2][k] += 1;
    }
  };
  if (!RunOrdered(0, samples, workers_, work, nullptr, [this] { return Stopping(0); }) || stopped_.load())
    return StackOutcome::Stopped;
  meanX_.assign(n, 0.0f);
  meanY_.assign(n, 0.0f);
  for (size_t k = 0; k < n; ++k) {
    int64_t x = 0, y = 0, c = 0;
    for (int w = 0; w < workers_; ++w) x += sums[w][0][k], y += sums[w][1][k], c += sums[w][2][k];
    if (c == 0) continue;
    meanX_[k] = float(double(x) / (65536.0 * double(c)));
    meanY_[k] = float(double(y) / (65536.0 * double(c)));
  }
  return StackOutcome::Done;
}

void MultiPass::RunGroup(int group, int worker) {
  Worker& w = workerData_[worker];
  const int first = GroupStart(group), last = GroupStart(group + 1);
  for (int f = first; f < last; ++f) {
    if (Stopping(worker)) return;
    FrameEntry& entry = entries_[f];
    const int slot = keptSlot_[size_t(f)];
    if (slot >= 0) {  // measured with the mean shifts
      const size_t n = points_.size();
      const KeptShift* in = kept_.get() + size_t(slot) * n;
      const float pixelScale = 256.0f / float(grid_.size * grid_.size);
      w.shifts.resize(n);
      for (size_t k = 0; k < n; ++k) {
        w.shifts[k].dx = float(in[k].dx) * (1.0f / 256.0f);
        w.shifts[k].dy = float(in[k].dy) * (1.0f / 256.0f);
        w.shifts[k].state = in[k].state;
        w.shifts[k].sad = float(in[k].sad) / pixelScale;
      }
      FieldFromShifts(w, points_, plan_, w.field, &results_[size_t(f)]);
      ReadFrame(entry, w, false);
    } else {
      ReadFrame(entry, w);
      AlignGlobally(w, entry, &results_[size_t(f)].score);
      Measure(w, entry, points_, plan_, &neighbours_, w.field, &results_[size_t(f)]);
    }
    // added to the worker's sums while the frame is in hand
    WarpRows(WholeFrame(w.raw, b_), entry.xOffset, entry.yOffset, w.field, 0, height_, false, w.warpScratch, w.partial8,
             w.partial16);
    if (weights_) AddWeighted(f, w);  // the frame alone in the worker's sums
  }
  if (!weights_) FlushGroup(worker);
}

// Adds the worker's sums to the accumulator band by band, each under its
// lock, and clears them.
void MultiPass::FlushGroup(int worker) {
  const StackingKernels& kernels = Kernels();
  Worker& w = workerData_[worker];
  const int start = worker == 0 ? 0 : bands_ / 2;
  for (int k = 0; k < bands_; ++k) {
    const int band = (start + k) % bands_;
    const int t0 = band * bandRows_, t1 = std::min(height_, t0 + bandRows_);
    const size_t at = size_t(t0) * size_t(width_), n = size_t(t1 - t0) * size_t(width_);
    std::lock_guard<std::mutex> lock(locks_[band]);
    if (w.partial8) {
      kernels.flushPartial(p_.accumulator + at, w.partial8 + at, n);
    } else {
      uint32_t* __restrict acc = p_.accumulator + at;
      uint32_t* __restrict sums = w.partial16 + at;
      for (size_t e = 0; e < n; ++e) acc[e] += sums[e];
      std::fill(sums, sums + n, 0u);
    }
  }
}

// Chooses the frames area by area: every frame of the video, aligned as a
// whole, is rated in each area (kTile pixels a side) by its sharpness there
// (the mean squared step between neighbouring pixels: the noise adds the
// same to every frame), and each area takes its chosen_ sharpest frames.
// The frames that some area took are stacked, the best frame first and the
// others in their order; each counts where it was chosen, blended between
// the areas' centres.
StackOutcome MultiPass::ChooseLocally() {
  tileColumns_ = (width_ + kTile - 1) / kTile;
  tileRows_ = (height_ + kTile - 1) / kTile;
  const size_t tiles = size_t(tileColumns_) * size_t(tileRows_);
  std::vector<float> sharpness(size_t(population_) * tiles, 0.0f);
  // the same of the area's even and of its odd rows: two measures of a
  // frame's sharpness there whose noise is apart
  std::vector<float> evenRows(size_t(population_) * tiles, 0.0f), oddRows(size_t(population_) * tiles, 0.0f);
  std::vector<Found> found(static_cast<size_t>(population_));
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
    float* out = &sharpness[size_t(e) * tiles];
    float* even = &evenRows[size_t(e) * tiles];
    float* odd = &oddRows[size_t(e) * tiles];
    // stack pixel (x, y) shows the frame's (x - xOffset, y - yOffset)
    for (int ty = 0; ty < tileRows_; ++ty)
      for (int tx = 0; tx < tileColumns_; ++tx) {
        const int x0 = std::max(tx * kTile - copy.xOffset, 0);
        const int x1 = std::min((tx + 1) * kTile - copy.xOffset, width_ - 1);
        const int y0 = std::max(ty * kTile - copy.yOffset, 0);
        const int y1 = std::min((ty + 1) * kTile - copy.yOffset, height_ - 1);
        uint64_t halves[2] = {0, 0}, counts[2] = {0, 0};  // of the even and of the odd rows
        for (int y = y0; y < y1; ++y) {
          const uint8_t* row = w.grey + size_t(y) * size_t(width_);
          const uint8_t* below = row + width_;
          int32_t rowSum = 0;  // at most 2 x 255^2 a pixel, a tile wide: no overflow
          for (int x = x0; x < x1; ++x) {
            const int32_t a = int32_t(row[x + 1]) - row[x], b = int32_t(below[x]) - row[x];
            rowSum += a * a + b * b;
          }
          halves[(y - y0) & 1] += uint64_t(rowSum);
          counts[(y - y0) & 1] += uint64_t(std::max(x1 - x0, 0));
        }
        const size_t at = size_t(ty) * size_t(tileColumns_) + size_t(tx);
        const uint64_t sum = halves[0] + halves[1], n = counts[0] + counts[1];
        out[at] = n ? float(double(sum) / double(n)) : 0.0f;
        even[at] = counts[0] ? float(double(halves[0]) / double(counts[0])) : 0.0f;
        odd[at] = counts[1] ? float(double(halves[1]) / double(counts[1])) : 0.0f;
      }
  };
  if (!RunOrdered(0, population_, workers_, rate, nullptr, [this] { return Stopping(0); }) || stopped_.load())
    return StackOutcome::Stopped;
  found_ = std::move(found);
  std::vector<uint8_t> chosen(size_t(population_) * tiles, 0);
  std::vector<int> order(static_cast<size_t>(population_)), half(static_cast<size_t>(population_));
  // what the noise adds to a frame's sharpness: two steps, each of twice
  // the noise's variance
  const double floor = 4.0 * double(noise_) * double(noise_);
  int local = 0;
  for (size_t t = 0; t < tiles; ++t) {
    for (int e = 0; e < population_; ++e) order[size_t(e)] = e;
    // the sharpest first; equal ones in the order of the whole-frame choice
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      return sharpness[size_t(a) * tiles + t] > sharpness[size_t(b) * tiles + t];
    });
    // The area's own choice where it is clearly sharper there than the
    // whole-frame choice (beyond the noise): elsewhere the frames differ
    // there by their noise only, and the whole-frame choice keeps the
    // areas' frames, and so their positions below a pixel, alike. How much
    // sharper is judged without the favour of the noise that chose them:
    // frames chosen by the even rows are measured on the odd ones, and the
    // other way round.
    auto gainOn = [&](const std::vector<float>& by, const std::vector<float>& on, double* whole) {
      for (int e = 0; e < population_; ++e) half[size_t(e)] = e;
      std::stable_sort(half.begin(), half.end(), [&](int a, int b) {
        return by[size_t(a) * tiles + t] > by[size_t(b) * tiles + t];
      });
      double own = 0, theirs = 0;
      for (int k = 0; k < chosen_; ++k) {
        own += on[size_t(half[size_t(k)]) * tiles + t];
        theirs += on[size_t(k) * tiles + t];
      }
      *whole += theirs / chosen_ / 2;
      return (own - theirs) / chosen_ / 2;
    };
    double whole = 0;
    const double gain = gainOn(evenRows, oddRows, &whole) + gainOn(oddRows, evenRows, &whole);
    const bool clearly = gain > kLocalGain * std::max(whole - floor, 1.0);
    local += clearly;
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
  tileChosen_ = std::move(rows);
  const size_t pixels = size_t(width_) * size_t(height_);
  weightedSums_ = NewArray<uint64_t>(pixels, true);
  weights_ = NewArray<uint32_t>(pixels, true);
  if (!weightedSums_ || !weights_) return StackOutcome::OutOfMemory;
  PlanGroups();
  p_.log.Log(0, "Frame choice: the best %d of %d frames, chosen area by area in %d of %d areas of %dx%d pixels "
             "(by the whole frame in the others); %d frames take part",
             chosen_, population_, local, int(tiles), kTile, kTile, count_);
  return StackOutcome::Done;
}

// Adds the frame in the worker's sums (one frame's warped samples) to the
// weighted sums, weighed where its areas chose it (linear between the
// areas' centres), and clears the worker's sums.
void MultiPass::AddWeighted(int f, Worker& w) {
  const uint8_t* chosen = &tileChosen_[size_t(f) * size_t(tileColumns_) * size_t(tileRows_)];
  std::vector<uint32_t> columnWeight(size_t(width_) * 2);  // per column: left area, its share
  std::vector<int> columnTile(static_cast<size_t>(width_));
  for (int x = 0; x < width_; ++x) {
    const float u = std::clamp((float(x) + 0.5f) / kTile - 0.5f, 0.0f, float(tileColumns_ - 1));
    const int i = std::min(int(u), std::max(tileColumns_ - 2, 0));
    columnTile[size_t(x)] = i;
    columnWeight[size_t(x)] = uint32_t(std::lround((u - float(i)) * 256.0f));
  }
  // Runs of columns between the same two areas (columnTile only grows).
  std::vector<std::pair<int, int>> runs;  // first column, end
  for (int x = 0; x < width_;) {
    int end = x + 1;
    while (end < width_ && columnTile[size_t(end)] == columnTile[size_t(x)]) ++end;
    runs.emplace_back(x, end);
    x = end;
  }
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
    std::lock_guard<std::mutex> lock(locks_[band]);
    for (int y = t0; y < t1; ++y) {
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
        // the weight: 256 where the areas all round chose the frame, 0
        // where none did, else blended between the areas' centres
        const bool all = top[i] && top[i1] && bottom[i] && bottom[i1];
        const bool none = !top[i] && !top[i1] && !bottom[i] && !bottom[i1];
        // the frame's part of the run, which it reaches
        const int a = inside ? std::clamp(x0, run.first, run.second) : run.second;
        const int e = inside ? std::clamp(x1, a, run.second) : run.second;
        if (all) {
          if (partial8) {
            for (int x = a; x < e; ++x) weightedSums[row + size_t(x)] += uint64_t(partial8[row + size_t(x)]) << 8;
          } else {
            for (int x = a; x < e; ++x) weightedSums[row + size_t(x)] += uint64_t(partial16[row + size_t(x)]) << 8;
          }
          for (int x = a; x < e; ++x) weights[row + size_t(x)] += 256;
        } else if (!none) {
          for (int x = a; x < e; ++x) {
            const uint32_t fx = columnWeight[size_t(x)];
            const uint32_t upper = top[i] * (256 - fx) + top[i1] * fx, lower = bottom[i] * (256 - fx) + bottom[i1] * fx;
            const uint32_t weight = (upper * (256 - fy) + lower * fy + 128) >> 8;  // 256: chosen all round
            if (weight == 0) continue;
            const size_t at = row + size_t(x);
            weightedSums[at] += uint64_t(partial8 ? partial8[at] : partial16[at]) * weight;
            weights[at] += weight;
          }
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

void MultiPass::LogGroup(int group) const {
  if (stopped_.load()) return;  // a stopped group may be unfinished
  for (int f = GroupStart(group); f < GroupStart(group + 1); ++f) {
    const FrameResult& r = results_[size_t(f)];
    p_.log.Log(1,
               "Frame %04d:%04d, x offset = %d, y offset = %d, align score = %.0f percent, local shifts %.2f "
               "pixels rms, %d of %d points measured, %d replaced",
               f, entries_[f].frameIndex, entries_[f].xOffset, entries_[f].yOffset, double(r.score * 100.0f),
               double(r.rms), r.measured, int(points_.size()), r.replaced);
  }
}

StackOutcome MultiPass::Run(std::vector<ImageRegion>* points) {
  if (!Prepare()) return StackOutcome::OutOfMemory;
  MakeField(MakePointGrid(width_, height_, 0, 0, 1), FieldPlan(), {}, nullptr, workerData_[0].fieldScratch, noField_);
  StackOutcome outcome = BuildReference();
  const int size = MakePointGrid(width_, height_, settings_.size, 0, 1).size;
  int search = 0, spacing = 0;
  if (outcome == StackOutcome::Done) outcome = ChooseLayout(size, &search, &spacing);
  if (outcome != StackOutcome::Done) return outcome;
  grid_ = MakePointGrid(width_, height_, size, spacing, search);
  points_ = PrecisePoints(reference_, grid_, SelectPoints(reference_, grid_, NoiseContrast(noise_, references_)),
                          ReferenceNoise(), MeasurementNoise(), nullptr);
  if (points_.empty()) {
    p_.log.Log(0, "Multi-point alignment: no structure for alignment points, frames aligned as a whole");
    return AlignAndAccumulate(p_, region_, true, entries_, count_);
  }
  if (count_ >= 2 && count_ < population_) {  // a choice of the best frames: made area by area
    outcome = ChooseLocally();
    if (outcome != StackOutcome::Done) return outcome;
  }
  neighbours_ = NeighboursOf(grid_, points_);
  plan_ = MakeFieldPlan(grid_, points_);
  if (align_) {
    p_.log.Log(1, "Created alignment mask from frame %04d:%04d, x,y=%d,%d, width=%d, height=%d", 0,
               entries_[0].frameIndex, region_.x, region_.y, region_.width, region_.height);
  }
  p_.log.Log(0, "Multi-point alignment: %d alignment points of %dx%d pixels, %d pixels apart, searched %d pixels "
             "each way",
             int(points_.size()), grid_.size, grid_.size, grid_.spacing, grid_.search);
  p_.log.Log(1, "Reference for the alignment points: the best %d frames", references_);
  outcome = RefineReference();
  // how well each point pins its shift down, on the sharper reference
  precisions_.clear();
  for (int node : points_) {
    precisions_.push_back(
        BlockPrecision(reference_, size_t(width_), grid_.BoxX(node), grid_.BoxY(node), grid_.size, ReferenceNoise()));
  }
  if (outcome == StackOutcome::Done) outcome = MeasureMeanShifts();
  if (outcome != StackOutcome::Done) return outcome;
  if (p_.savePngs) {
    std::unique_ptr<uint8_t[]> rgb = NewArray<uint8_t>(size_t(width_) * size_t(height_) * 3);
    if (rgb) {
      SamplesToGreyRgb(reference_, 1, size_t(width_) * size_t(height_), rgb.get());
      p_.hooks.savePng(Format("%s/%s.%s", p_.snapshotFolder.c_str(), "reference", "png"), rgb.get(), width_,
                       height_);
    }
  }
  if (Stopping(0)) return StackOutcome::Stopped;
  bool finished = RunOrdered(
      0, groups_, workers_, [this](int g, int worker) { RunGroup(g, worker); }, [this](int g) { LogGroup(g); },
      [this] { return Stopping(0); });
  if (!finished || stopped_.load()) return StackOutcome::Stopped;
  if (weights_) FinishWeighted();
  if (points) {
    points->clear();
    for (int node : points_) {
      ImageRegion box;
      box.x = grid_.BoxX(node);
      box.y = grid_.BoxY(node);
      box.width = box.height = grid_.size;
      points->push_back(box);
    }
  }
  return StackOutcome::Done;
}

}  // namespace

StackOutcome MultiPointAlignAndAccumulate(const StackPass& pass, const ImageRegion& region,
                                          const PointSettings& settings, FrameEntry* entries, int count,
                                          int population, std::vector<ImageRegion>* points) {
  if (points) points->clear();
  if (count < 2) {
    if (count == 1) pass.log.Log(0, "Multi-point alignment: a single frame, nothing to align");
    return AlignAndAccumulate(pass, region, true, entries, count);
  }
  std::unique_ptr<MultiPass> run(new (std::nothrow) MultiPass(pass, region, settings, entries, count, population));
  return run ? run->Run(points) : StackOutcome::OutOfMemory;
}
