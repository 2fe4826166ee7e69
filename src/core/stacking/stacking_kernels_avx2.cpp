// The inner loops of stacking compiled for AVX2 processors.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/stacking/frame_align.h"
#include "core/stacking/stacking_kernels.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#define QV_STACKING_KERNELS_BODY
#define QV_KERNELS_AVX2
#include "core/stacking/stacking_kernels_body.h"

namespace {
// The AVX2 set, built from the body compiled above under the avx2 target; "avx2" is the name the
// table reports.
constexpr StackingKernels kAvx2 = KernelTable("avx2");
}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// Available() in stacking_kernels.cpp lists this set only when SupportedVectorLevel reaches Avx2.
const StackingKernels* Avx2Kernels() { return &kAvx2; }

#else

#include "core/stacking/stacking_kernels.h"

// Without x86-64 GCC or Clang there is no AVX2 set, so Available() skips it and the default set is
// used.
const StackingKernels* Avx2Kernels() { return nullptr; }

#endif
