// SPDX-License-Identifier: MIT
// The kernel for x86_64 processors with AVX2: eight band slots per instruction. This file
// alone is compiled for AVX2; it is only called after the processor was found to have it.
#if !defined(__AVX2__)
#error "compile this file with -mavx2"
#endif

#include "vocoder/vocode_kernel.h"
