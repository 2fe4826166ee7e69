#pragma once
// Large work buffers (stacking's frames and sums, images). From 64 KB on
// they are mapped straight from the system (zero-filled by it, so zeroing
// costs nothing extra); from 512 KB
// on, in whole huge pages where the system offers them on request (Linux
// transparent huge pages), which spares the hundreds or thousands of small
// page faults a fresh buffer would otherwise take on first use. Smaller
// ones come from the heap.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

// Readies a buffer that is about to be written whole: huge pages for its
// 2 MB aligned part (taken at first touch, a few faults in all), the small
// pages around that part mapped in one call each.
void PrepareForWriting(void* data, size_t bytes);

// Memory for a frame-sized image that is released with free() (it may be
// handed to an image class that frees it so). Large sizes are aligned to
// and rounded up to whole huge pages and advised as such, so that writing
// the image first takes a few large page faults instead of thousands of
// small ones. nullptr when out of memory.
void* AllocateImageMemory(size_t bytes);

// An array from the heap, value-initialised (zeroed) when asked; nullptr
// when out of memory.
template <typename T>
std::unique_ptr<T[]> NewArray(size_t count, bool zeroed = false) {
  return std::unique_ptr<T[]>(zeroed ? new (std::nothrow) T[count]() : new (std::nothrow) T[count]);
}

class LargeMemory {
 public:
  LargeMemory() = default;
  ~LargeMemory() { Free(); }
  LargeMemory(const LargeMemory&) = delete;
  LargeMemory& operator=(const LargeMemory&) = delete;

  // False when out of memory. Contents are undefined unless zeroed.
  bool Allocate(size_t bytes, bool zeroed);
  void Free();
  void* get() const { return data_; }

 private:
  void* data_ = nullptr;
  size_t mapped_ = 0;  // bytes mapped; 0 when from the heap
};

template <typename T>
class LargeBuffer {
 public:
  bool Allocate(size_t count, bool zeroed = false) { return memory_.Allocate(count * sizeof(T), zeroed); }
  void Free() { memory_.Free(); }
  T* get() const { return static_cast<T*>(memory_.get()); }
  T& operator[](size_t k) const { return get()[k]; }
  explicit operator bool() const { return memory_.get() != nullptr; }

 private:
  LargeMemory memory_;
};

// Several work buffers carved from one allocation, so that they share its
// pages (a few huge pages rather than hundreds of small ones, each of which
// costs a fault on first use). Add every buffer, Allocate, then Get each
// one by the place Add gave it. Buffers start 64-byte aligned and zeroed.
class BufferArena {
 public:
  template <typename T>
  size_t Add(size_t count) {
    const size_t at = used_;
    size_t bytes = 0;
    if (__builtin_mul_overflow(count, sizeof(T), &bytes) || __builtin_add_overflow(bytes, size_t(63), &bytes) ||
        __builtin_add_overflow(used_, bytes & ~size_t(63), &used_)) {
      failed_ = true;
    }
    return at;
  }
  // False when out of memory (or the sizes overflow).
  bool Allocate() { return !failed_ && memory_.Allocate(used_, true); }
  template <typename T>
  T* Get(size_t at) const {
    return reinterpret_cast<T*>(static_cast<uint8_t*>(memory_.get()) + at);
  }

 private:
  LargeMemory memory_;
  size_t used_ = 0;
  bool failed_ = false;
};
