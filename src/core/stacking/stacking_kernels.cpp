#include "core/common/cpu_features.h"

#define QV_STACKING_KERNELS_BODY
#include "core/stacking/stacking_kernels_body.h"

namespace {

constexpr StackingKernels kDefault = KernelTable("default");

// Every set this processor runs, narrowest first.
struct KernelList {
  const StackingKernels* sets[3];
  VectorLevel levels[3];
  int count;
};

KernelList Available() {
  KernelList list{{&kDefault, nullptr, nullptr}, {VectorLevel::Plain, VectorLevel::Plain, VectorLevel::Plain}, 1};
  auto add = [&](const StackingKernels* set, VectorLevel level) {
    if (!set || SupportedVectorLevel() < level) return;
    list.sets[list.count] = set;
    list.levels[list.count++] = level;
  };
  add(Avx2Kernels(), VectorLevel::Avx2);
  add(Avx512Kernels(), VectorLevel::Avx512Vbmi);
  return list;
}

const KernelList& List() {
  static const KernelList list = Available();
  return list;
}

}  // namespace

const StackingKernels& DefaultKernels() { return kDefault; }

namespace {
// Keys' weights at t = f / 64 in 256ths, 4096 times over: w0 = a (t^3 -
// 2 t^2 + t), w2 = -(a + 2) t^3 + (2 a + 3) t^2 - a t, w3 = -a t^3 + a t^2
// with a = -0.75, each rounded (halves up), and w1 the rest of 256. The
// vector kernels work the same integers out.
BicubicTable MakeBicubic() {
  BicubicTable t{};
  for (int32_t f = 0; f < 64; ++f) {
    const int32_t f2 = f * f, f3 = f2 * f;
    auto round = [](int32_t v) { return (v + 2048) >> 12; };
    const int32_t w0 = round(-3 * f3 + 384 * f2 - 12288 * f);
    const int32_t w2 = round(-5 * f3 + 384 * f2 + 12288 * f);
    const int32_t w3 = round(3 * f3 - 192 * f2);
    const int32_t w[4] = {w0, 256 - w0 - w2 - w3, w2, w3};
    for (int i = 0; i < 4; ++i) t.w[f][i] = int16_t(w[i]);
  }
  return t;
}
}  // namespace

const BicubicTable& Bicubic() {
  static const BicubicTable table = MakeBicubic();
  return table;
}

size_t SearchGreyScratchSize(int w, int h, const SearchWindow& window) {
  return BoundLayoutFor(w, h, window).bytes;
}

const StackingKernels& Kernels() {
  const KernelList& list = List();
  const VectorLevel active = ActiveVectorLevel();
  int chosen = 0;
  for (int i = 1; i < list.count; ++i) {
    if (list.levels[i] <= active) chosen = i;
  }
  return *list.sets[chosen];
}
int KernelCount() { return List().count; }
const StackingKernels& KernelAt(int index) { return *List().sets[index]; }
