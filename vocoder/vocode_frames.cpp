// The kernel for the target's baseline processor, and the choice of the fastest kernel.
#include "vocoder/vocode_frames.h"

#include "vocoder/vocode_kernel.h"

namespace cobaltmouth {

VocodeBlock fastestVocodeBlock() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return &avx2::vocodeBlock;
#endif
  return &portable::vocodeBlock;
}

} // namespace cobaltmouth
