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
