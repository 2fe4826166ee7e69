#include "core/common/large_buffer.h"

#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kPage = 4096;
constexpr size_t kPrefaultFrom = size_t(64) << 10;  // smaller blocks come from the heap
// From this size on a buffer is rounded up to whole huge pages: the few
// faults of a huge page cost far less than hundreds of small ones.
constexpr size_t kHugeFrom = size_t(512) << 10;
#if defined(__linux__) && !defined(MADV_POPULATE_WRITE)
constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older systems refuse it
#endif

// Maps the whole pages of a buffer about to be written in one call, which
// spares the page fault each of them would take on first use (only a hint;
// the contents stay as they are).
void PrefaultPages(void* data, size_t bytes) {
#if defined(__linux__)
  const uintptr_t start = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (start + kPage - 1) & ~uintptr_t(kPage - 1);
  if (first < start || first - start >= bytes) return;
  const size_t length = (bytes - (first - start)) & ~(kPage - 1);
  if (length > 0) madvise(reinterpret_cast<void*>(first), length, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

// Asks for huge pages in the 2 MB aligned part of an anonymous buffer that
// is yet to be written (only a hint; the contents stay as they are).
void AdviseHugePages(void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const uintptr_t start = reinterpret_cast<uintptr_t>(data);
  const uintptr_t first = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  if (bytes < kHugePage || first < start || first - start > bytes - kHugePage) return;
  const size_t length = (bytes - (first - start)) & ~(kHugePage - 1);
  madvise(reinterpret_cast<void*>(first), length, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace

void PrepareForWriting(void* data, size_t bytes) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(data), end = start + bytes;
  const uintptr_t first = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  const uintptr_t last = end & ~uintptr_t(kHugePage - 1);
  if (end < start || last <= first) {
    PrefaultPages(data, bytes);
    return;
  }
  AdviseHugePages(reinterpret_cast<void*>(first), last - first);
  PrefaultPages(data, first - start);
  PrefaultPages(reinterpret_cast<void*>(last), end - last);
}

void* AllocateImageMemory(size_t bytes) {
  if (bytes < kHugePage) return std::malloc(bytes == 0 ? 1 : bytes);
  const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  if (rounded < bytes) return nullptr;
  void* data = std::aligned_alloc(kHugePage, rounded);
  if (data) AdviseHugePages(data, rounded);
  return data;
}

bool LargeMemory::Allocate(size_t bytes, bool zeroed) {
  Free();
  if (bytes == 0) bytes = 1;
#if defined(__linux__)
  if (bytes >= kHugeFrom) {
    // Map 2 MB more than needed and keep a 2 MB aligned part of it.
    size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    size_t total = rounded + kHugePage;
    if (rounded < bytes || total < rounded) return false;
    void* raw = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return false;
    uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    if (aligned > start) munmap(raw, aligned - start);
    uintptr_t end = start + total, used = aligned + rounded;
    if (end > used) munmap(reinterpret_cast<void*>(used), end - used);
#if defined(MADV_HUGEPAGE)
    madvise(reinterpret_cast<void*>(aligned), rounded, MADV_HUGEPAGE);  // only a hint
#endif
    data_ = reinterpret_cast<void*>(aligned);
    mapped_ = rounded;
    return true;  // anonymous mappings are zero-filled
  }
  if (bytes >= kPrefaultFrom) {
    // Mapped on its own (the heap would hand out fresh pages one fault at a
    // time, and zero them again for calloc), its pages mapped in one call.
    size_t rounded = (bytes + kPage - 1) / kPage * kPage;
    void* raw = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return false;
    PrefaultPages(raw, rounded);
    data_ = raw;
    mapped_ = rounded;
    return true;
  }
#endif
  data_ = zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
  return data_ != nullptr;
}

void LargeMemory::Free() {
#if defined(__linux__)
  if (mapped_ > 0) {
    munmap(data_, mapped_);
    data_ = nullptr;
    mapped_ = 0;
    return;
  }
#endif
  std::free(data_);
  data_ = nullptr;
}
