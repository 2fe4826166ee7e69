#include "core/stacking/align_accumulate.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>

#include "core/common/report.h"
#include "core/common/text.h"
#include "core/stacking/frame_align.h"
#include "core/common/large_buffer.h"
#include "core/stacking/ordered_work.h"
#include "core/stacking/sample_convert.h"
#include "core/stacking/stacking_kernels.h"

int BandRows(size_t rowBytes, int height) {
  constexpr size_t kBandBytes = size_t(128) << 10;
  const size_t rows = kBandBytes / std::max<size_t>(rowBytes, 1);
  return int(std::clamp<size_t>(rows, 8, size_t(std::max(height, 8))));
}

namespace {

constexpr int kMaxGroup = 32;   // frames a worker aligns before adding them
static_assert(kMaxGroup * 255 <= 0xFFFF, "a group's 8-bit samples are summed in 16 bits");
constexpr int kMaxBatch = 4;    // frames added in one sweep of a band row
constexpr int kMinGroupsPerWorker = 2;  // so that a worker that ends early can take another

// One frame of a batch while a band is being added: its rows that the band
// needs.
struct Slot {
  const FrameEntry* entry = nullptr;
  uint8_t* rows = nullptr;  // frame rows [firstRow, ...)
  int firstRow = 0;
};

// A worker's buffers, in the pass's arena.
struct WorkerBuffers {
  uint8_t* held = nullptr;       // the rows read for aligning a frame
  uint8_t* bands = nullptr;      // kMaxBatch x bandRows_ rows
  uint16_t* partial = nullptr;   // 8-bit videos: a band's sums over a group, zero between bands
  uint8_t* greySpan = nullptr;   // the search span as grey pixels
  uint32_t* scratch = nullptr;   // for the search
};

class Pass {
 public:
  Pass(const StackPass& pass, const ImageRegion& region, bool align, FrameEntry* entries, int count)
      : p_(pass), region_(region), align_(align), entries_(entries), count_(count),
        width_(pass.reader.Width()), height_(pass.reader.Height()), b_(pass.reader.BytesPerSample()),
        rowBytes_(size_t(width_) * size_t(b_)), window_(SearchWindowFor(region, width_, height_)),
        bandRows_(BandRows(rowBytes_, height_)), bands_((height_ + bandRows_ - 1) / bandRows_) {}

  StackOutcome Run();

 private:
  bool Prepare();
  void ReadHeld(const FrameEntry& entry, uint8_t* held) const;
  void SaveFramePng(const FrameEntry& entry, const uint8_t* held);
  bool MakeMask(const FrameEntry& entry, const uint8_t* held);
  float Align(const uint8_t* held, WorkerBuffers& buffers, FrameEntry& entry) const;
  void ReadBandRows(Slot& slot, int t0, int t1) const;
  void AddGroup(int first, int last, int worker);
  template <typename Sum, typename Add>
  void AddRow(Add add, const Slot* slots, int n, int ty, Sum* sums) const;
  int GroupStart(int group) const { return int(int64_t(count_) * group / groups_); }
  void RunGroup(int group, int worker);
  bool Stopping(int worker);
  void LogGroup(int group) const;

  const StackPass& p_;
  const ImageRegion region_;
  const bool align_;
  FrameEntry* const entries_;
  const int count_;
  const int width_, height_, b_;
  const size_t rowBytes_;
  const SearchWindow window_;
  const int bandRows_, bands_;  // accumulator rows per band, bands
  int spanWidth_ = 0, spanHeight_ = 0;  // search span, when searching
  int heldTop_ = 0, heldRows_ = 0;      // rows read for aligning
  int groups_ = 1, workers_ = 1;
  WorkerBuffers buffers_[2];
  BufferArena arena_;
  uint8_t* block_ = nullptr;             // the reference's region as grey RGB
  uint8_t* mask_ = nullptr;              // grey, region size
  std::unique_ptr<uint8_t[]> frameRgb_;  // for the diagnostic images
  std::unique_ptr<float[]> scores_;
  std::unique_ptr<std::mutex[]> locks_;  // one per band
  std::atomic<bool> stopped_{false};
};

// Whether to give up: the stop request is asked for on the calling thread
// (worker 0) only, and seen by every worker.
bool Pass::Stopping(int worker) {
  if (worker == 0 && !stopped_.load(std::memory_order_relaxed) && p_.hooks.shouldStop && p_.hooks.shouldStop()) {
    stopped_.store(true);
  }
  return stopped_.load(std::memory_order_relaxed);
}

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
  workers_ = count_ > 1 && !p_.savePngs ? std::min(p_.workers, 2) : 1;
  // Groups of at most kMaxGroup frames, the same number for each worker.
  groups_ = std::max((count_ + kMaxGroup - 1) / kMaxGroup, kMinGroupsPerWorker * workers_);
  groups_ = (groups_ + workers_ - 1) / workers_ * workers_;
  groups_ = std::max(1, std::min(groups_, count_));
  locks_ = NewArray<std::mutex>(size_t(bands_));
  if (!locks_) return false;
  size_t places[2][5] = {};
  for (int w = 0; w < workers_; ++w) {
    places[w][0] = arena_.Add<uint8_t>(size_t(heldRows_) * rowBytes_);
    places[w][1] = arena_.Add<uint8_t>(size_t(kMaxBatch) * bandRows_ * rowBytes_);
    places[w][2] = arena_.Add<uint16_t>(b_ == 1 ? size_t(bandRows_) * size_t(width_) : 0);
    places[w][3] = arena_.Add<uint8_t>(searching ? size_t(spanWidth_) * size_t(spanHeight_) : 0);
    places[w][4] =
        arena_.Add<uint32_t>(searching ? SearchGreyScratchSize(region_.width, region_.height, window_) / 4 + 1 : 0);
  }
  const size_t regionPixels = align_ ? size_t(region_.width) * size_t(region_.height) : 0;
  const size_t blockPlace = arena_.Add<uint8_t>(regionPixels * 3), maskPlace = arena_.Add<uint8_t>(regionPixels);
  if (!arena_.Allocate()) return false;
  block_ = arena_.Get<uint8_t>(blockPlace);
  mask_ = arena_.Get<uint8_t>(maskPlace);
  for (int w = 0; w < workers_; ++w) {
    WorkerBuffers& buf = buffers_[w];
    buf.held = arena_.Get<uint8_t>(places[w][0]);
    buf.bands = arena_.Get<uint8_t>(places[w][1]);
    if (b_ == 1) buf.partial = arena_.Get<uint16_t>(places[w][2]);
    buf.greySpan = arena_.Get<uint8_t>(places[w][3]);
    buf.scratch = arena_.Get<uint32_t>(places[w][4]);
  }
  if (p_.savePngs && count_ > 1 && !(frameRgb_ = NewArray<uint8_t>(size_t(width_) * height_ * 3))) return false;
  if (align_ && !(scores_ = NewArray<float>(size_t(count_)))) return false;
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
  for (size_t r = 0; r < h; ++r) {
    const uint8_t* row = held + (size_t(region_.y - heldTop_) + r) * rowBytes_ + size_t(region_.x) * size_t(b_);
    SamplesToGreyRgb(row, b_, w, block_ + r * w * 3);
  }
  ImageRegion whole;
  whole.x = whole.y = 0;
  whole.width = region_.width;
  whole.height = region_.height;
  if (p_.reader.CropRegion(block_, whole, region_.width) != 0) return false;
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
      SamplesToGrey(row, b_, size_t(spanWidth_), buffers.greySpan + size_t(r) * size_t(spanWidth_));
    }
    best = SearchGrey(buffers.greySpan, size_t(spanWidth_), window_.x0, window_.y0, mask_, region_.width,
                      region_.height, window_, region_.x, region_.y, buffers.scratch);
  }
  entry.xOffset = region_.x - best.x;
  entry.yOffset = region_.y - best.y;
  return AlignScore(best.sad * 3, region_.width, region_.height);
}

// Reads the rows of the slot's frame that land on accumulator rows
// [t0, t1) once shifted.
void Pass::ReadBandRows(Slot& slot, int t0, int t1) const {
  const int dy = slot.entry->yOffset;
  const int first = std::clamp(t0 - dy, 0, height_), last = std::clamp(t1 - dy, 0, height_);
  slot.firstRow = first;
  if (last <= first) return;
  p_.reader.ReadAt(AddOffset(p_.reader.FrameOffset(slot.entry->frameIndex), uint64_t(first) * rowBytes_),
                   slot.rows, size_t(last - first) * rowBytes_);
}

// Adds entries [first, last), aligned, to the accumulator band by band:
// each band takes every frame of the group while it is in the cache. An
// 8-bit video's frames are summed in 16 bits first (a group has at most
// kMaxGroup frames) and the band's sums then added to the accumulator. The
// two workers start in different bands.
void Pass::AddGroup(int first, int last, int worker) {
  const StackingKernels& kernels = Kernels();
  WorkerBuffers& buf = buffers_[worker];
  uint8_t* bandRows = buf.bands;
  uint16_t* partial = buf.partial;
  const int start = worker == 0 ? 0 : bands_ / 2;
  for (int k = 0; k < bands_ && !Stopping(worker); ++k) {
    const int band = (start + k) % bands_;
    const int t0 = band * bandRows_, t1 = std::min(height_, t0 + bandRows_);
    auto addFrames = [&](auto add, auto* sums) {
      for (int f = first; f < last; f += kMaxBatch) {
        Slot slots[kMaxBatch];
        const int n = std::min(kMaxBatch, last - f);
        for (int s = 0; s < n; ++s) {
          slots[s].entry = &entries_[f + s];
          slots[s].rows = bandRows + size_t(s) * bandRows_ * rowBytes_;
          ReadBandRows(slots[s], t0, t1);
        }
        for (int ty = t0; ty < t1; ++ty) AddRow(add, slots, n, ty, sums + size_t(ty - t0) * size_t(width_));
      }
    };
    uint32_t* accBand = p_.accumulator + size_t(t0) * size_t(width_);
    if (partial) {
      addFrames(kernels.partial8, partial);
      std::lock_guard<std::mutex> lock(locks_[band]);
      kernels.flushPartial(accBand, partial, size_t(t1 - t0) * size_t(width_));
    } else {
      std::lock_guard<std::mutex> lock(locks_[band]);
      addFrames(kernels.accumulate16, accBand);
    }
  }
}

// Adds row ty of the sums (of the accumulator, or of a band) from every
// slot whose shifted frame covers it.
template <typename Sum, typename Add>
void Pass::AddRow(Add add, const Slot* slots, int n, int ty, Sum* sums) const {
  ShiftedRows frames[kMaxBatch];
  for (int s = 0; s < n; ++s) {
    frames[s].rows = slots[s].rows;
    frames[s].firstRow = slots[s].firstRow;
    frames[s].dx = slots[s].entry->xOffset;
    frames[s].dy = slots[s].entry->yOffset;
  }
  AddShiftedRow(add, frames, n, ty, width_, height_, rowBytes_, b_, sums);
}

// A group: its frames aligned one after the other (the reference, entry
// 0, is already done), then added together.
void Pass::RunGroup(int group, int worker) {
  WorkerBuffers& buf = buffers_[worker];
  const int first = GroupStart(group), last = GroupStart(group + 1);
  for (int f = std::max(first, 1); f < last && heldRows_ > 0; ++f) {
    if (Stopping(worker)) return;
    FrameEntry& entry = entries_[f];
    ReadHeld(entry, buf.held);
    if (p_.savePngs) SaveFramePng(entry, buf.held);  // one worker then
    if (align_) scores_[f] = Align(buf.held, buf, entry);
  }
  if (p_.accumulate) AddGroup(first, last, worker);
}

void Pass::LogGroup(int group) const {
  if (!align_ || stopped_.load()) return;  // a stopped group may be unfinished
  for (int f = std::max(GroupStart(group), 1); f < GroupStart(group + 1); ++f) {
    float percent = scores_[f] * 100.0f;
    p_.log.Log(1, "Frame %04d:%04d, x offset = %d, y offset = %d, align score = %.0f percent", f,
               entries_[f].frameIndex, entries_[f].xOffset, entries_[f].yOffset, double(percent));
  }
}

StackOutcome Pass::Run() {
  if (count_ <= 0) return StackOutcome::Done;
  if (!Prepare()) return StackOutcome::OutOfMemory;
  // The reference frame: the mask is cut from it; it is added unshifted.
  FrameEntry& reference = entries_[0];
  reference.xOffset = reference.yOffset = 0;
  if (heldRows_ > 0) {
    uint8_t* held = buffers_[0].held;
    ReadHeld(reference, held);
    if (p_.savePngs && count_ > 1) SaveFramePng(reference, held);
    if (align_ && !MakeMask(reference, held)) return StackOutcome::OutOfMemory;
  }
  if (p_.hooks.shouldStop && p_.hooks.shouldStop()) return StackOutcome::Stopped;
  bool finished = RunOrdered(
      0, groups_, workers_, [this](int g, int worker) { RunGroup(g, worker); }, [this](int g) { LogGroup(g); },
      [this] { return Stopping(0); });
  return finished && !stopped_.load() ? StackOutcome::Done : StackOutcome::Stopped;
}

}  // namespace

StackOutcome AlignAndAccumulate(const StackPass& pass, const ImageRegion& region, bool aligning, FrameEntry* entries,
                       int count) {
  const bool align = count > 1 && aligning && region.width > 0 && region.height > 0;
  std::unique_ptr<Pass> run(new (std::nothrow) Pass(pass, region, align, entries, count));
  return run ? run->Run() : StackOutcome::OutOfMemory;
}
