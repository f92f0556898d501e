// SPDX-License-Identifier: MIT
// The kernel for the target's baseline processor, and the choice of the fastest kernel.
#include "vocoder/vocode_frames.h"

#include "vocoder/vocode_kernel.h"

#if defined(__arm__) && !defined(__aarch64__)
#include <sys/auxv.h>
// The processor's NEON bit in the auxiliary vector's hardware capabilities.
constexpr unsigned long kHwcapNeon = 1ul << 12;
#endif

namespace cobaltmouth {

VocodeBlock fastestVocodeBlock() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return &avx2::vocodeBlock;
#endif
#if defined(__arm__) && !defined(__aarch64__)
  if ((getauxval(AT_HWCAP) & kHwcapNeon) != 0) return &neon::vocodeBlock;
#endif
  return &portable::vocodeBlock;
}

} // namespace cobaltmouth
