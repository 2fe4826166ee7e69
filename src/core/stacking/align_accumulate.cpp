#include "core/stacking/align_accumulate.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>

#include "core/common/report.h"
#include "core/common/text.h"
#include "core/stacking/frame_align.h"
#include "core/stacking/large_buffer.h"
#include "core/stacking/ordered_work.h"
#include "core/stacking/sample_convert.h"
#include "core/stacking/stacking_kernels.h"

namespace {

constexpr int kBandRows = 64;                      // accumulator rows per band
constexpr int kLocks = 8;                          // band b uses lock b % kLocks
constexpr size_t kBatchBytes = size_t(8) << 20;    // held rows of one worker's batch
constexpr int kMaxBatch = 8;                       // frames added in one pass

template <typename T>
std::unique_ptr<T[]> Allocate(size_t n) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[n]);
}

// One frame of a batch while it is being added.
struct Slot {
  FrameEntry* entry = nullptr;
  uint8_t* held = nullptr;   // the kept rows
  uint8_t* band = nullptr;   // other rows of the current band
  int bandFirstRow = 0;      // frame row at band[0]
};

struct WorkerBuffers {
  LargeBuffer<uint8_t> held;            // batch x heldRows rows
  LargeBuffer<uint8_t> bands;           // batch x kBandRows rows
  std::unique_ptr<uint8_t[]> greySpan;  // the search span as grey pixels
  std::unique_ptr<uint32_t[]> scratch;  // for the search
};

class Pass {
 public:
  Pass(const StackPass& pass, const ImageRegion& region, bool align, FrameEntry* entries, int count)
      : p_(pass), region_(region), align_(align), entries_(entries), count_(count),
        width_(pass.reader.Width()), height_(pass.reader.Height()), b_(pass.reader.BytesPerSample()),
        rowBytes_(size_t(width_) * size_t(b_)), window_(SearchWindowFor(region, width_, height_)) {}

  int Run();

 private:
  bool Prepare();
  void ReadHeld(const FrameEntry& entry, uint8_t* held) const;
  void SaveFramePng(const FrameEntry& entry, const uint8_t* held);
  bool MakeMask(const FrameEntry& entry, const uint8_t* held);
  float Align(const uint8_t* held, WorkerBuffers& buffers, FrameEntry& entry) const;
  void ReadBandRows(Slot& slot, int first, int last) const;
  const uint8_t* Row(const Slot& slot, int row) const;
  void AddBatch(Slot* slots, int n, int worker);
  void AddBand(Slot* slots, int n, int band);
  void AddReference(const Slot& reference);
  void AddRow(const StackingKernels& kernels, const Slot* slots, int n, int ty);
  void RunBatch(int batch, int worker);
  void LogBatch(int batch) const;

  const StackPass& p_;
  const ImageRegion region_;
  const bool align_;
  FrameEntry* const entries_;
  const int count_;
  const int width_, height_, b_;
  const size_t rowBytes_;
  const SearchWindow window_;
  int spanWidth_ = 0, spanHeight_ = 0;  // search span, when searching
  int heldTop_ = 0, heldRows_ = 0;      // rows read before adding
  int batch_ = 1, workers_ = 1;
  WorkerBuffers buffers_[2];
  std::unique_ptr<uint8_t[]> mask_;      // grey, region size
  std::unique_ptr<uint8_t[]> frameRgb_;  // for the diagnostic images
  std::unique_ptr<float[]> scores_;
  std::mutex locks_[kLocks];
};

bool Pass::Prepare() {
  const bool searching = align_ && !window_.Empty();
  if (searching) {
    spanWidth_ = window_.x1 - window_.x0 + region_.width;
    spanHeight_ = window_.y1 - window_.y0 + region_.height;
  }
  if (p_.savePngs && count_ > 1) {
    heldTop_ = 0, heldRows_ = height_;  // the whole frame, for its image
  } else if (searching) {
    heldTop_ = window_.y0, heldRows_ = spanHeight_;
  } else if (align_) {
    heldTop_ = region_.y, heldRows_ = region_.height;  // the reference's mask
  }
  const size_t perFrame = (size_t(heldRows_) + kBandRows) * rowBytes_;
  batch_ = p_.savePngs ? 1 : int(std::clamp<size_t>(kBatchBytes / perFrame, 1, kMaxBatch));
  workers_ = count_ > 1 && !p_.savePngs ? std::min(p_.workers, 2) : 1;
  for (int w = 0; w < workers_; ++w) {
    WorkerBuffers& buf = buffers_[w];
    if (!buf.held.Allocate(size_t(batch_) * heldRows_ * rowBytes_) ||
        !buf.bands.Allocate(size_t(batch_) * kBandRows * rowBytes_)) {
      return false;
    }
    if (searching) {
      buf.greySpan = Allocate<uint8_t>(size_t(spanWidth_) * size_t(spanHeight_));
      buf.scratch = Allocate<uint32_t>(SearchGreyScratchSize(region_.width, region_.height, window_) / 4 + 1);
      if (!buf.greySpan || !buf.scratch) return false;
    }
  }
  if (p_.savePngs && count_ > 1 && !(frameRgb_ = Allocate<uint8_t>(size_t(width_) * height_ * 3))) return false;
  if (align_ && !(scores_ = Allocate<float>(size_t(count_)))) return false;
  return true;
}

void Pass::ReadHeld(const FrameEntry& entry, uint8_t* held) const {
  if (heldRows_ == 0) return;
  p_.reader.ReadAt(AddOffset(p_.reader.FrameOffset(entry.frameIndex), uint64_t(heldTop_) * rowBytes_), held,
                   size_t(heldRows_) * rowBytes_);
}

void Pass::SaveFramePng(const FrameEntry& entry, const uint8_t* held) {
  SamplesToGreyRgb(held, b_, size_t(width_) * height_, frameRgb_.get());
  std::string path = Format("%s/%s_%04d.%s", p_.snapshotFolder.c_str(), "Frame", entry.frameIndex, "png");
  p_.hooks.savePng(path, frameRgb_.get(), width_, height_);  // a failure does not stop stacking
}

// Cuts the mask from the reference frame's region.
bool Pass::MakeMask(const FrameEntry& entry, const uint8_t* held) {
  const size_t w = size_t(region_.width), h = size_t(region_.height);
  std::unique_ptr<uint8_t[]> block = Allocate<uint8_t>(w * h * 3);
  mask_ = Allocate<uint8_t>(w * h);
  if (!block || !mask_) return false;
  for (size_t r = 0; r < h; ++r) {
    const uint8_t* row = held + (size_t(region_.y - heldTop_) + r) * rowBytes_ + size_t(region_.x) * size_t(b_);
    SamplesToGreyRgb(row, b_, w, block.get() + r * w * 3);
  }
  ImageRegion whole;
  whole.x = whole.y = 0;
  whole.width = region_.width;
  whole.height = region_.height;
  if (p_.reader.CropRegion(block.get(), whole, region_.width) != 0) return false;
  p_.log.Log(1, "Created alignment mask from frame %04d:%04d, x,y=%d,%d, width=%d, height=%d", 0,
             entry.frameIndex, region_.x, region_.y, region_.width, region_.height);
  if (p_.savePngs) {
    p_.hooks.savePng(Format("%s/%s.%s", p_.snapshotFolder.c_str(), "mask", "png"), p_.reader.AlignmentMask(),
                     region_.width, region_.height);
  }
  const uint8_t* rgbMask = p_.reader.AlignmentMask();
  for (size_t k = 0; k < w * h; ++k) mask_[k] = rgbMask[3 * k];
  return true;
}

// Finds the frame's offsets from its held rows; returns the align score.
float Pass::Align(const uint8_t* held, WorkerBuffers& buffers, FrameEntry& entry) const {
  AlignMatch best{region_.x, region_.y, uint64_t(region_.width) * uint64_t(region_.height) * 255};
  if (spanWidth_ > 0) {
    for (int r = 0; r < spanHeight_; ++r) {
      const uint8_t* row = held + size_t(window_.y0 + r - heldTop_) * rowBytes_ + size_t(window_.x0) * size_t(b_);
      SamplesToGrey(row, b_, size_t(spanWidth_), buffers.greySpan.get() + size_t(r) * size_t(spanWidth_));
    }
    best = SearchGrey(buffers.greySpan.get(), size_t(spanWidth_), window_.x0, window_.y0, mask_.get(),
                      region_.width, region_.height, window_, region_.x, region_.y, buffers.scratch.get());
  }
  entry.xOffset = region_.x - best.x;
  entry.yOffset = region_.y - best.y;
  return AlignScore(best.sad * 3, region_.width, region_.height);
}

// Reads the frame rows [first, last) that are not held into the slot's band
// buffer.
void Pass::ReadBandRows(Slot& slot, int first, int last) const {
  slot.bandFirstRow = first;
  const int heldEnd = heldTop_ + heldRows_;
  const uint64_t frame = p_.reader.FrameOffset(slot.entry->frameIndex);
  auto read = [&](int from, int to) {
    if (to <= from) return;
    p_.reader.ReadAt(AddOffset(frame, uint64_t(from) * rowBytes_), slot.band + size_t(from - first) * rowBytes_,
                     size_t(to - from) * rowBytes_);
  };
  if (heldRows_ == 0 || last <= heldTop_ || first >= heldEnd) {
    read(first, last);
  } else {
    read(first, heldTop_);
    read(heldEnd, last);
  }
}

const uint8_t* Pass::Row(const Slot& slot, int row) const {
  if (row >= heldTop_ && row < heldTop_ + heldRows_) return slot.held + size_t(row - heldTop_) * rowBytes_;
  return slot.band + size_t(row - slot.bandFirstRow) * rowBytes_;
}

// Adds the frames of a batch to the accumulator, band by band.
void Pass::AddBatch(Slot* slots, int n, int worker) {
  const int bands = (height_ + kBandRows - 1) / kBandRows;
  const int start = worker == 0 ? 0 : bands / 2;
  for (int k = 0; k < bands; ++k) AddBand(slots, n, (start + k) % bands);
}

void Pass::AddBand(Slot* slots, int n, int band) {
  const StackingKernels& kernels = Kernels();
  const int t0 = band * kBandRows, t1 = std::min(height_, t0 + kBandRows);
  for (int s = 0; s < n; ++s) {
    const int dy = slots[s].entry->yOffset;
    const int first = std::clamp(t0 - dy, 0, height_), last = std::clamp(t1 - dy, 0, height_);
    ReadBandRows(slots[s], first, std::max(first, last));
  }
  std::lock_guard<std::mutex> lock(locks_[band % kLocks]);
  for (int ty = t0; ty < t1; ++ty) AddRow(kernels, slots, n, ty);
}

// The reference frame alone, its bands shared by the workers (each reads
// into its own band buffer; the held rows are only read).
void Pass::AddReference(const Slot& reference) {
  const int bands = (height_ + kBandRows - 1) / kBandRows;
  auto half = [&](int part, int worker) {
    Slot slot = reference;
    slot.band = buffers_[worker].bands.get();
    for (int band = part * bands / 2; band < (part + 1) * bands / 2; ++band) AddBand(&slot, 1, band);
  };
  RunOrdered(0, 2, workers_, half, nullptr, nullptr);
}

// Adds row ty of the accumulator from every slot whose shifted frame covers
// it: the columns all of them cover in one pass, the rest frame by frame.
void Pass::AddRow(const StackingKernels& kernels, const Slot* slots, int n, int ty) {
  auto add = b_ == 1 ? kernels.accumulate8 : kernels.accumulate16;
  uint32_t* accRow = p_.accumulator + size_t(ty) * size_t(width_);
  const uint8_t* rows[kMaxBatch];
  int from[kMaxBatch], to[kMaxBatch], dxs[kMaxBatch];
  int m = 0, common0 = 0, common1 = width_;
  for (int s = 0; s < n; ++s) {
    const int dx = slots[s].entry->xOffset, r = ty - slots[s].entry->yOffset;
    const int c0 = std::max(0, dx), c1 = std::min(width_, width_ + dx);  // accumulator columns it covers
    if (r < 0 || r >= height_ || c1 <= c0) continue;  // shifted out of the frame
    rows[m] = Row(slots[s], r);
    from[m] = c0, to[m] = c1, dxs[m] = dx;
    common0 = std::max(common0, c0), common1 = std::min(common1, c1);
    ++m;
  }
  auto source = [&](int i, int column) { return rows[i] + size_t(column - dxs[i]) * size_t(b_); };
  if (m > 0 && common1 > common0) {
    const uint8_t* sources[kMaxBatch];
    for (int i = 0; i < m; ++i) sources[i] = source(i, common0);
    add(accRow + common0, sources, m, size_t(common1 - common0));
  } else {
    common0 = common1 = 0;
  }
  for (int i = 0; i < m; ++i) {
    const int pieces[2][2] = {{from[i], std::min(to[i], common0)}, {std::max(from[i], common1), to[i]}};
    for (const auto& piece : pieces) {
      if (piece[1] <= piece[0]) continue;
      const uint8_t* single = source(i, piece[0]);
      add(accRow + piece[0], &single, 1, size_t(piece[1] - piece[0]));
    }
  }
}

// Batch b holds the entries [1 + b*batch, 1 + (b+1)*batch).
void Pass::RunBatch(int batch, int worker) {
  WorkerBuffers& buf = buffers_[worker];
  Slot slots[kMaxBatch];
  const int first = 1 + batch * batch_, n = std::min(batch_, count_ - first);
  for (int s = 0; s < n; ++s) {
    FrameEntry& entry = entries_[first + s];
    slots[s].entry = &entry;
    slots[s].held = buf.held.get() + size_t(s) * heldRows_ * rowBytes_;
    slots[s].band = buf.bands.get() + size_t(s) * kBandRows * rowBytes_;
    ReadHeld(entry, slots[s].held);
    if (p_.savePngs) SaveFramePng(entry, slots[s].held);  // one worker then
    if (align_) scores_[first + s] = Align(slots[s].held, buf, entry);
  }
  AddBatch(slots, n, worker);
}

void Pass::LogBatch(int batch) const {
  if (!align_) return;
  const int first = 1 + batch * batch_, last = std::min(count_, first + batch_);
  for (int f = first; f < last; ++f) {
    float percent = scores_[f] * 100.0f;
    p_.log.Log(1, "Frame %04d:%04d, x offset = %d, y offset = %d, align score = %.0f percent", f,
               entries_[f].frameIndex, entries_[f].xOffset, entries_[f].yOffset, double(percent));
  }
}

int Pass::Run() {
  if (count_ <= 0) return 1;
  if (!Prepare()) return -1;
  // The reference frame: the mask is cut from it; it is added unshifted.
  FrameEntry& reference = entries_[0];
  reference.xOffset = reference.yOffset = 0;
  Slot slot;
  slot.entry = &reference;
  slot.held = buffers_[0].held.get();
  slot.band = buffers_[0].bands.get();
  ReadHeld(reference, slot.held);
  if (p_.savePngs && count_ > 1) SaveFramePng(reference, slot.held);
  if (align_ && !MakeMask(reference, slot.held)) return -1;
  AddReference(slot);
  if (count_ == 1) return 1;
  if (p_.hooks.shouldStop && p_.hooks.shouldStop()) return 0;

  const int batches = (count_ - 1 + batch_ - 1) / batch_;
  bool finished = RunOrdered(
      0, batches, workers_, [this](int b, int worker) { RunBatch(b, worker); }, [this](int b) { LogBatch(b); },
      p_.hooks.shouldStop);
  return finished ? 1 : 0;
}

}  // namespace

int AlignAndAccumulate(const StackPass& pass, const ImageRegion& region, bool aligning, FrameEntry* entries,
                       int count) {
  const bool align = count > 1 && aligning && region.width > 0 && region.height > 0;
  std::unique_ptr<Pass> run(new (std::nothrow) Pass(pass, region, align, entries, count));
  return run ? run->Run() : -1;
}
