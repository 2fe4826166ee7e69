/*
 * Picks the vector level as the lower of two values: what the processor supports, probed once on
 * first use, and a process-wide limit any thread may change.
 */
#include "core/enhance/vector_level.h"

#include <atomic>

namespace enhance_detail {

namespace {

// Starts at the top level, so by default the processor alone decides.
std::atomic<int> limitLevel{static_cast<int>(VectorLevel::Avx512Vbmi)};

int SupportedLevel() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2")) return static_cast<int>(VectorLevel::Plain);
  // Avx512 needs both F and BW, so a processor with only one of them stays at Avx2.
  if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw"))
    return static_cast<int>(VectorLevel::Avx2);
  if (!__builtin_cpu_supports("avx512vbmi")) return static_cast<int>(VectorLevel::Avx512);
  return static_cast<int>(VectorLevel::Avx512Vbmi);
#else
  return static_cast<int>(VectorLevel::Plain);
#endif
}

}  // namespace

VectorLevel ActiveVectorLevel() {
  static const int supported = SupportedLevel();
  int limit = limitLevel.load(std::memory_order_relaxed);
  // With Avx2 supported and the limit left at Avx512Vbmi, the lower value gives Avx2.
  return static_cast<VectorLevel>(supported < limit ? supported : limit);
}

void LimitVectorLevel(VectorLevel limit) {
  limitLevel.store(static_cast<int>(limit), std::memory_order_relaxed);
}

}  // namespace enhance_detail
