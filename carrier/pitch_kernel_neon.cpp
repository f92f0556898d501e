// SPDX-License-Identifier: MIT
// The pitch tracker's kernels for 32-bit ARM processors with NEON: four lags or samples per
// instruction. Only this file is compiled for NEON, by the pragma below, so the library's
// build attributes stay at the ARMv7 VFPv3-D16 baseline; it is only called after the
// processor was found to have NEON.
#if !defined(__arm__) || defined(__aarch64__)
#error "this kernel is for 32-bit ARM"
#endif

#pragma GCC target("fpu=neon")
#define COBALTMOUTH_PITCH_NEON 1

#include "carrier/pitch_kernel.h"
