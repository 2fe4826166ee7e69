#pragma once
// Which vector instructions the engine's inner loops use.
//
// The kernels are compiled several times (plain, AVX2, AVX-512) and the best
// set the processor runs is chosen at run time, so the program runs on any
// x86-64 processor. Every variant computes exactly the same results. One
// limit caps the level for the whole engine (enhancement and stacking
// alike), so that tests and benchmarks can force the plain loops on a
// processor that has wider ones.

enum class VectorLevel : int {
  Plain = 0,       // baseline instructions only
  Avx2 = 1,        // 256-bit vectors
  Avx512 = 2,      // 512-bit vectors (AVX-512 F, BW and VL)
  Avx512Vbmi = 3,  // and byte permutes (table look-ups in registers)
};

// The widest level this processor runs, whatever the limit.
VectorLevel SupportedVectorLevel();

// The level in use: what the processor supports, at most the limit.
VectorLevel ActiveVectorLevel();

// Caps the level (default: no cap). For tests and benchmarks; not meant to
// change while a computation runs on another thread.
void LimitVectorLevel(VectorLevel limit);

// "plain", "avx2", "avx512" or "avx512vbmi".
const char* VectorLevelName(VectorLevel level);
