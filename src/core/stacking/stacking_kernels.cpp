#define QV_STACKING_KERNELS_BODY
#include "core/stacking/stacking_kernels.h"

namespace {

const StackingKernels kDefault = {"default", SearchGreyKernel, ContrastGreyKernel, Accumulate8Kernel,
                                  Accumulate16Kernel, Partial8Kernel, FlushPartialKernel,
                               AverageRgbKernel};

bool Runs(const char* isa) {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (isa[0] == 'a') return __builtin_cpu_supports("avx2");
#endif
  (void)isa;
  return false;
}

struct KernelList {
  const StackingKernels* sets[2];
  int count;
};

KernelList Available() {
  KernelList list{{&kDefault, nullptr}, 1};
  if (const StackingKernels* avx2 = Avx2Kernels(); avx2 && Runs("avx2")) list.sets[list.count++] = avx2;
  return list;
}

const KernelList& List() {
  static const KernelList list = Available();
  return list;
}

}  // namespace

const StackingKernels& DefaultKernels() { return kDefault; }
const StackingKernels& Kernels() { return *List().sets[List().count - 1]; }
int KernelCount() { return List().count; }
const StackingKernels& KernelAt(int index) { return *List().sets[index]; }
