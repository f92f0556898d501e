// SPDX-License-Identifier: MIT
// The kernel for 32-bit ARM processors with NEON: four band slots per instruction. Only this
// file is compiled for NEON, by the pragma below, so the library's build attributes stay at
// the ARMv7 VFPv3-D16 baseline that it requires; the kernel is only called after the
// processor was found to have NEON.
#if !defined(__arm__) || defined(__aarch64__)
#error "this kernel is for 32-bit ARM"
#endif

#pragma GCC target("fpu=neon")
#define COBALTMOUTH_NEON_KERNEL 1

#include "vocoder/vocode_kernel.h"
