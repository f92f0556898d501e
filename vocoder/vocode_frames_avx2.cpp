// The kernel for x86_64 processors with AVX2 and FMA: eight band slots per instruction.
// This file alone is compiled with those instruction sets; it is only called after the
// processor was found to have them.
#if !defined(__AVX2__) || !defined(__FMA__)
#error "compile this file with -mavx2 -mfma"
#endif

#include "vocoder/vocode_kernel.h"
