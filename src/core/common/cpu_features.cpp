/*
 * Picks the widest vector instruction set the processor supports, detected once, and caps it with
 * a limit that can be changed at run time. The active level is the lower of the two. On processors
 * other than x86 the level is always Plain.
 */
#include "core/common/cpu_features.h"

#include <atomic>

namespace {

// The default is the highest level, so nothing is capped until LimitVectorLevel is called. Relaxed
// ordering only carries the value, with no other memory ordered by it.
std::atomic<int> limitLevel{static_cast<int>(VectorLevel::Avx512Vbmi)};

// Each level needs every feature its compiled code was built with: the
// AVX-512 kernels are compiled for F, BW and VL.
VectorLevel DetectLevel() {
#if defined(__x86_64__) || defined(__i386__)
  // The features are read only after this initialisation, which also makes the checks work in code
  // that runs before static constructors.
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2")) return VectorLevel::Plain;
  if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw") ||
      !__builtin_cpu_supports("avx512vl"))
    return VectorLevel::Avx2;
  // The checks run from narrowest to widest, so each level implies every level below it.
  if (!__builtin_cpu_supports("avx512vbmi")) return VectorLevel::Avx512;
  return VectorLevel::Avx512Vbmi;
#else
  return VectorLevel::Plain;
#endif
}

}  // namespace

VectorLevel SupportedVectorLevel() {
  // A function-local static: detection runs once, and its initialisation is thread-safe.
  static const VectorLevel supported = DetectLevel();
  return supported;
}

VectorLevel ActiveVectorLevel() {
  int supported = static_cast<int>(SupportedVectorLevel());
  int limit = limitLevel.load(std::memory_order_relaxed);
  // The minimum of the two by their enum values.
  return static_cast<VectorLevel>(supported < limit ? supported : limit);
}

void LimitVectorLevel(VectorLevel limit) {
  limitLevel.store(static_cast<int>(limit), std::memory_order_relaxed);
}

const char* VectorLevelName(VectorLevel level) {
  switch (level) {
    case VectorLevel::Plain: return "plain";
    case VectorLevel::Avx2: return "avx2";
    case VectorLevel::Avx512: return "avx512";
    case VectorLevel::Avx512Vbmi: return "avx512vbmi";
  }
  // Reached only for a value outside the enumerators.
  return "plain";
}
