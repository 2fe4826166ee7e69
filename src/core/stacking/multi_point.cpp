#include "core/stacking/multi_point_pass.h"

namespace multi_point_detail {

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
  float commonX = 0, commonY = 0;
  if (&points == &points_ && precisions_.size() == points_.size()) {
    ShrinkShifts(neighbours_, precisions_, MeasurementNoise(), w.shifts.data(), n, w.shrinkScratch, &commonX,
                 &commonY);
  }
  for (const PointShift& s : w.shifts) {
    if (s.state == PointState::Missing) continue;
    squares += double(s.dx) * s.dx + double(s.dy) * s.dy;
    ++measured;
  }
  MakeField(grid_, plan, points, w.shifts.data(), w.fieldScratch, field, commonX, commonY);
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
      DropStrayShifts(w.shifts.data(), int(probes.size()));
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
    // added to the worker's sums while the frame is in hand (with a local
    // choice, only the rows where some area chose it)
    if (weights_) {
      TakenRows(f, &w.takenRows);
    } else {
      w.takenRows.assign(1, {0, height_});
    }
    for (const auto& rows : w.takenRows) {
      const size_t at = size_t(rows.first) * size_t(width_);
      WarpRows(WholeFrame(w.raw, b_), entry.xOffset, entry.yOffset, w.field, rows.first, rows.second, false,
               w.warpScratch, w.partial8 ? w.partial8 + at : nullptr, w.partial16 ? w.partial16 + at : nullptr);
    }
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
  if (p_.bent) *p_.bent = true;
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

}  // namespace multi_point_detail

StackOutcome MultiPointAlignAndAccumulate(const StackPass& pass, const ImageRegion& region,
                                          const PointSettings& settings, FrameEntry* entries, int count,
                                          int population, std::vector<ImageRegion>* points) {
  if (points) points->clear();
  if (count < 2) {
    if (count == 1) pass.log.Log(0, "Multi-point alignment: a single frame, nothing to align");
    return AlignAndAccumulate(pass, region, true, entries, count);
  }
  std::unique_ptr<multi_point_detail::MultiPass> run(new (std::nothrow) multi_point_detail::MultiPass(pass, region, settings, entries, count, population));
  return run ? run->Run(points) : StackOutcome::OutOfMemory;
}
