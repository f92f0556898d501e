// SPDX-License-Identifier: MIT
// The pitch tracker's kernels for x86_64 processors with AVX2 and fused multiply-adds: eight
// lags or samples per instruction. Only this file is compiled for them (CMakeLists.txt), and
// it is only called after the processor was found to have them.
#if !defined(__AVX2__) || !defined(__FMA__)
#error "this kernel is compiled with AVX2 and FMA"
#endif

#include "carrier/pitch_kernel.h"
