/*
 * Computes the sharpen correlation in 16-bit integers when the kernel holds only whole weights.
 * MakeIntegerKernel builds the plan: equal kernel rows share one kind, and within a kind, cells of
 * equal weight form a group that is summed before one multiply. SharpenBandInteger widens each
 * source row to 16 bits and correlates it once per kind into a ring of the last n rows. It then
 * combines the n row results chosen by kindOfRow and divides in float, using a correlate and
 * combine pair from PickRowFunctions.
 */
#include "core/enhance/integer_sharpen_kernels.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/common/cpu_features.h"
#include "core/common/pixels.h"
#include "core/enhance/vector_kernels.h"

namespace enhance_detail {

namespace {

// The number of vectors per iteration of the main correlate loop, so that independent sums run
// side by side.
constexpr int kUnroll = 4;

// Correlates kBlock vectors of one source row (16-bit) at x with distinct
// kernel row d: result[x] = Σ weight × Σ row[x + shift].
template <typename S, int kBlock>
inline __attribute__((always_inline)) void CorrelateBlock(const int16_t* row,
                                                          const IntegerKernel& plan, int d,
                                                          int16_t* result, int x) {
  constexpr int kLanes = sizeof(S) / sizeof(int16_t);
  const int* count = plan.tapCount[d];
  const int* shift = plan.tapShift[d];
  // The sums stay within int16 because MakeIntegerKernel limits the total weight magnitude to 128,
  // so |sum| ≤ 128 × 255 = 32640.
  S sum[kBlock] = {};
  for (int g = 0, t = 0; g < plan.groupCount[d]; t += count[g], ++g) {
    S cells[kBlock];
    for (int u = 0; u < kBlock; ++u) cells[u] = QV_LOAD(S, row + x + u * kLanes + shift[t]);
    for (int c = 1; c < count[g]; ++c)
      for (int u = 0; u < kBlock; ++u) cells[u] += QV_LOAD(S, row + x + u * kLanes + shift[t + c]);
    const int16_t w = plan.weight[d][g];
    // Weights of ±1 add or subtract the group without a multiply.
    if (w == 1) {
      for (int u = 0; u < kBlock; ++u) sum[u] += cells[u];
    } else if (w == -1) {
      for (int u = 0; u < kBlock; ++u) sum[u] -= cells[u];
    } else {
      for (int u = 0; u < kBlock; ++u) sum[u] += cells[u] * w;
    }
  }
  for (int u = 0; u < kBlock; ++u) QV_STORE(S, result + x + u * kLanes) = sum[u];
}

// Bytes [from, to) of the correlation. The last vector may overlap the one
// before it: it writes the same values again.
template <typename S>
inline __attribute__((always_inline)) void CorrelateT(const int16_t* row, const IntegerKernel& plan,
                                                      int d, int16_t* result, int from, int to) {
  constexpr int kLanes = sizeof(S) / sizeof(int16_t);
  int x = from;
  for (; x + kUnroll * kLanes <= to; x += kUnroll * kLanes)
    CorrelateBlock<S, kUnroll>(row, plan, d, result, x);
  for (; x + kLanes <= to; x += kLanes) CorrelateBlock<S, 1>(row, plan, d, result, x);
  // Once a full vector fits, the leftover bytes are covered by one more vector ending at to. The
  // overlap is recomputed from the same input, so it rewrites identical values. Shorter spans take
  // the scalar loop.
  if (x < to && to - from >= kLanes) {
    CorrelateBlock<S, 1>(row, plan, d, result, to - kLanes);
    return;
  }
  for (; x < to; ++x) {
    int sum = 0;
    for (int g = 0, t = 0; g < plan.groupCount[d]; t += plan.tapCount[d][g], ++g) {
      int cells = 0;
      for (int c = 0; c < plan.tapCount[d][g]; ++c) cells += row[x + plan.tapShift[d][t + c]];
      sum += plan.weight[d][g] * cells;
    }
    // Within int16 by the same bound of 32640.
    result[x] = static_cast<int16_t>(sum);
  }
}

// One output row: the sum of the n row results, then divisor, clamping and
// truncation. S holds L 16-bit lanes; H holds half of them, and I, F and B
// the same half as ints, floats and bytes (converted half by half so that
// each half fits one register).
template <typename S, typename H, typename I, typename F>
inline __attribute__((always_inline)) void CombineT(const int16_t* const* rows, int n,
                                                    float divisor, uint8_t* out, int from, int to) {
  constexpr int kLanes = sizeof(S) / sizeof(int16_t);
  const F zero = {};
  const F top = zero + 255.0f;
  const F divisors = zero + divisor;
  int x = from;
  for (;; x += kLanes) {
    if (x + kLanes > to) {
      // The last vector may overlap the one before it: it writes the same
      // bytes again.
      if (x == to || to - from < kLanes) break;
      // Example with 16 lanes, from 3 and to 45: vectors start at 3 and 19, but one at 35 would
      // pass 45, so the last one starts at 29 and rewrites bytes 29..34.
      x = to - kLanes;
    }
    S sum = QV_LOAD(S, rows[0] + x);
    for (int j = 1; j < n; ++j) sum += QV_LOAD(S, rows[j] + x);
    // Each half is widened to int and then to float on its own. The sum converts to float exactly
    // because it stays far below 2^24.
    for (int half = 0; half < 2; ++half) {
      H part;
      std::memcpy(&part, reinterpret_cast<const char*>(&sum) + half * sizeof(H), sizeof(H));
      F v = __builtin_convertvector(__builtin_convertvector(part, I), F) / divisors;
      v = v >= zero ? v : zero;  // negative and not-a-number become 0
      v = v <= top ? v : top;
      StoreBytes(out + x + half * (kLanes / 2), __builtin_convertvector(v, I));
    }
    if (x + kLanes == to) {
      x = to;
      break;
    }
  }
  for (; x < to; ++x) {
    int sum = 0;
    for (int j = 0; j < n; ++j) sum += rows[j][x];
    out[x] = ClampToByte(static_cast<float>(sum) / divisor);
  }
}

// The correlate and combine loops of one vector level, picked together.
struct RowFunctions {
  void (*correlate)(const int16_t*, const IntegerKernel&, int, int16_t*, int, int);
  void (*combine)(const int16_t* const*, int, float, uint8_t*, int, int);
};

void CorrelatePlain(const int16_t* row, const IntegerKernel& plan, int d, int16_t* result, int from,
                    int to) {
  CorrelateT<Shorts8>(row, plan, d, result, from, to);
}
void CombinePlain(const int16_t* const* rows, int n, float divisor, uint8_t* out, int from,
                  int to) {
  CombineT<Shorts8, Shorts4, Ints4, Floats4>(rows, n, divisor, out, from, to);
}

#if defined(__x86_64__)

QV_TARGET_AVX2 void CorrelateAvx2(const int16_t* row, const IntegerKernel& plan, int d,
                                  int16_t* result, int from, int to) {
  CorrelateT<Shorts16>(row, plan, d, result, from, to);
}
QV_TARGET_AVX2 void CombineAvx2(const int16_t* const* rows, int n, float divisor, uint8_t* out,
                                int from, int to) {
  CombineT<Shorts16, Shorts8, Ints8, Floats8>(rows, n, divisor, out, from, to);
}
QV_TARGET_AVX512 void CorrelateAvx512(const int16_t* row, const IntegerKernel& plan, int d,
                                      int16_t* result, int from, int to) {
  CorrelateT<Shorts32>(row, plan, d, result, from, to);
}
QV_TARGET_AVX512 void CombineAvx512(const int16_t* const* rows, int n, float divisor, uint8_t* out,
                                    int from, int to) {
  CombineT<Shorts32, Shorts16, Ints16, Floats16>(rows, n, divisor, out, from, to);
}
#endif

// Avx512Vbmi uses the same 512-bit loops as Avx512.
RowFunctions PickRowFunctions() {
#if defined(__x86_64__)
  switch (ActiveVectorLevel()) {
    case VectorLevel::Avx512:
    case VectorLevel::Avx512Vbmi:
      return {CorrelateAvx512, CombineAvx512};
    case VectorLevel::Avx2:
      return {CorrelateAvx2, CombineAvx2};
    default:
      break;
  }
#endif
  return {CorrelatePlain, CombinePlain};
}

using BytesToShortsFunction = void (*)(const uint8_t*, int16_t*, int);

void BytesToShortsPlain(const uint8_t* in, int16_t* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = in[i];
}

#if defined(__x86_64__)
QV_TARGET_AVX2 void BytesToShortsAvx2(const uint8_t* in, int16_t* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = in[i];
}
#endif

BytesToShortsFunction PickBytesToShorts() {
#if defined(__x86_64__)
  if (ActiveVectorLevel() >= VectorLevel::Avx2) return BytesToShortsAvx2;
#endif
  return BytesToShortsPlain;
}

}  // namespace

// Example: rows (-1, -1, -1), (-1, 9, -1), (-1, -1, -1) give kinds 0, 1, 0. Kind 0 is one group of
// weight -1 with shifts -3, 0 and 3. Kind 1 is a group of weight -1 at -3 and 3 plus a group of
// weight 9 at 0.
bool MakeIntegerKernel(const float* kernel, int n, IntegerKernel& plan) {
  const int r = (n - 1) / 2;
  float magnitude = 0.0f;
  for (int c = 0; c < n * n; ++c) {
    const float k = kernel[c];
    // Rejects fractions (strength 0.5 turning 3 into 1.5), magnitudes over 128, and NaN, whose
    // comparison is false; the float path then runs.
    if (!(std::fabs(k) <= 128.0f) || k != std::trunc(k)) return false;
    magnitude += std::fabs(k);  // whole numbers: exact
  }
  // A total of at most 128 limits every 16-bit row result and sum to 128 × 255 = 32640, below
  // 32767.
  if (magnitude > 128.0f) return false;
  plan = IntegerKernel();
  plan.n = n;
  for (int j = 0; j < n; ++j) {
    const float* row = kernel + j * n;
    int kind = 0;
    // Compares the row with the last earlier row of each existing kind. Every kind below rowKinds
    // has such a row, so seen is set.
    while (kind < plan.rowKinds) {
      const float* seen = nullptr;
      for (int k = 0; k < j; ++k)
        if (plan.kindOfRow[k] == kind) seen = kernel + k * n;
      bool same = true;
      for (int i = 0; i < n; ++i) same = same && seen[i] == row[i];
      if (same) break;
      ++kind;
    }
    plan.kindOfRow[j] = kind;
    if (kind < plan.rowKinds) continue;
    ++plan.rowKinds;
    bool used[5] = {};
    int taps = 0;
    for (int i = 0; i < n; ++i) {
      // Zero cells get no tap. An all-zero row becomes a kind with no groups, and its results are
      // 0.
      if (used[i] || row[i] == 0.0f) continue;
      const int g = plan.groupCount[kind]++;
      plan.weight[kind][g] = static_cast<int16_t>(row[i]);
      for (int c = i; c < n; ++c) {
        if (used[c] || row[c] != row[i]) continue;
        used[c] = true;
        // The shift is in bytes, because the same channel of the neighbouring pixel lies 3 bytes
        // away.
        plan.tapShift[kind][taps++] = 3 * (c - r);
        ++plan.tapCount[kind][g];
      }
    }
  }
  return true;
}

void SharpenBandInteger(const uint8_t* source, uint8_t* destination, int width,
                        const IntegerKernel& plan, float divisor, int firstRow, int endRow) {
  const int n = plan.n, r = (n - 1) / 2;
  const int rowBytes = 3 * width;
  // from = 3r and the smallest shift is -3r, so the correlation reads stay inside the row.
  const int from = 3 * r, to = rowBytes - 3 * r;
  const RowFunctions functions = PickRowFunctions();
  const BytesToShortsFunction BytesToShorts = PickBytesToShorts();
  // One source row as 16-bit values, and the row results of the last n
  // source rows, one per distinct kernel row.
  std::vector<int16_t> sourceRow(rowBytes);
  std::vector<int16_t> results(static_cast<size_t>(n) * plan.rowKinds * rowBytes);
  auto result = [&](int y, int kind) {
    // Slot y % n: loading row y + r overwrites row y - r - 1, which no later output row needs.
    return results.data() + (static_cast<size_t>(y % n) * plan.rowKinds + kind) * rowBytes;
  };
  auto addSourceRow = [&](int y) {
    BytesToShorts(source + static_cast<size_t>(y) * rowBytes, sourceRow.data(), rowBytes);
    for (int kind = 0; kind < plan.rowKinds; ++kind)
      functions.correlate(sourceRow.data(), plan, kind, result(y, kind), from, to);
  };
  // Preloads source rows firstRow - r .. firstRow + r - 1. Callers must keep firstRow ≥ r and
  // endRow + r ≤ height.
  for (int y = firstRow - r; y < firstRow + r; ++y) addSourceRow(y);
  const int16_t* rows[5];
  for (int y = firstRow; y < endRow; ++y) {
    addSourceRow(y + r);
    // Kernel row j pairs with source row y - r + j, and each source row is correlated with every
    // kind because it meets different kernel rows at different y. Example with n = 5 and firstRow
    // 2: rows 0..3 are preloaded, row 4 is added, and row 5 then replaces slot 0.
    for (int j = 0; j < n; ++j) rows[j] = result(y - r + j, plan.kindOfRow[j]);
    functions.combine(rows, n, divisor, destination + static_cast<size_t>(y) * rowBytes, from, to);
  }
}

}  // namespace enhance_detail
