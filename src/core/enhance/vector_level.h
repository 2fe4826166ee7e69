#pragma once
// Which vector instructions the enhancement loops use.
//
// The loops are compiled several times (plain, AVX2, AVX-512) and the best
// one the processor supports is chosen at run time, so the program runs on
// any x86-64 processor. Every variant computes exactly the same bytes; tests
// lower the limit to compare the variants with each other.

namespace enhance_detail {

enum class VectorLevel : int {
  Plain = 0,       // baseline instructions only
  Avx2 = 1,        // 256-bit vectors
  Avx512 = 2,      // 512-bit vectors (AVX-512 F and BW)
  Avx512Vbmi = 3,  // and byte permutes (table look-ups in registers)
};

// The level in use: what the processor supports, at most the limit.
VectorLevel ActiveVectorLevel();

// Caps the level (default: no cap). For tests and benchmarks.
void LimitVectorLevel(VectorLevel limit);

}  // namespace enhance_detail
