// SPDX-License-Identifier: MIT
// The pitch tracker's kernels for the target's baseline processor, and the choice of the
// fastest this processor runs.
#include "carrier/pitch_kernel.h"

#if defined(__arm__) && !defined(__aarch64__)
#include <sys/auxv.h>
// The processor's NEON bit in the auxiliary vector's hardware capabilities.
constexpr unsigned long kHwcapNeon = 1ul << 12;
#endif

namespace cobaltmouth::carrier {

int runnablePitchKernels(const PitchKernels *(&kernels)[kMostPitchKernels]) {
  int count = 0;
  kernels[count++] = &portable::kPitchKernels;
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
    kernels[count++] = &avx2::kPitchKernels;
#endif
#if defined(__arm__) && !defined(__aarch64__)
  if ((getauxval(AT_HWCAP) & kHwcapNeon) != 0) kernels[count++] = &neon::kPitchKernels;
#endif
  return count;
}

const PitchKernels &fastestPitchKernels() {
  const PitchKernels *kernels[kMostPitchKernels];
  return *kernels[runnablePitchKernels(kernels) - 1];
}

} // namespace cobaltmouth::carrier
