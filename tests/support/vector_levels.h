#pragma once
// Runs a check once for every vector level the processor offers, the plain
// loops first, so that every compiled variant of the engine's kernels is held
// to the same expected results. Restores the default level afterwards.

#include <functional>

#include "core/common/cpu_features.h"

inline void ForEachVectorLevel(const std::function<void(const char* level)>& check) {
  const VectorLevel levels[] = {VectorLevel::Plain, VectorLevel::Avx2, VectorLevel::Avx512,
                                VectorLevel::Avx512Vbmi};
  for (VectorLevel level : levels) {
    LimitVectorLevel(level);
    if (ActiveVectorLevel() != level) continue;
    check(VectorLevelName(level));
  }
  LimitVectorLevel(VectorLevel::Avx512Vbmi);
}
