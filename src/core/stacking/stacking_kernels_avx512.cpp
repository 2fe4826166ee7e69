// The inner loops of stacking compiled for AVX-512 processors with byte
// permutes (F, BW, VL and VBMI): the AVX2 loops, widened by the compiler
// where it vectorises by itself, and 512-bit versions of the multi-point
// SAD tables and warp.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/stacking/frame_align.h"
#include "core/stacking/stacking_kernels.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi,prefer-vector-width=512")
// GCC 12's own AVX-512 shift and narrowing intrinsics pass an undefined
// vector as the unused merge source, which it then reports as
// uninitialised
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#define QV_STACKING_KERNELS_BODY
#define QV_KERNELS_AVX2
#define QV_KERNELS_AVX512
#include "core/stacking/stacking_kernels_body.h"

namespace {
constexpr StackingKernels kAvx512 = KernelTable("avx512vbmi");
}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

const StackingKernels* Avx512Kernels() { return &kAvx512; }

#else

#include "core/stacking/stacking_kernels.h"

const StackingKernels* Avx512Kernels() { return nullptr; }

#endif
