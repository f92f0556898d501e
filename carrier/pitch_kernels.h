// SPDX-License-Identifier: MIT
// The pitch tracker's inner loops over lags and samples, compiled once per kind of processor
// (pitch_kernel.h is their one source): the baseline's, AVX2 with fused multiply-adds on
// x86_64 processors that have them, NEON on 32-bit ARM processors that have it. The tracker
// takes the fastest this processor runs. Products and sums may be fused or not: the
// kernels agree to rounding, which no decision of the tracker's depends on.
#pragma once

namespace cobaltmouth::carrier {

// The most hops a lag's window spans.
inline constexpr int kMostWindowHops = 32;

// The low-pass ahead of the decimation: a DC blocker, then two biquad sections in transposed
// direct form II. Its state: the blocker's last input and output, then each section's two.
struct FilterCoefficients {
  float dcPole = 0.995f;
  float b0[2] = {1, 1}, b1[2] = {}, b2[2] = {}, a1[2] = {}, a2[2] = {};
};
inline constexpr int kFilterStates = 6;
// Room for the filter's block form at any lane width.
inline constexpr int kFilterMatrixFloats = 256;

struct PitchKernels {
  const char *name;
  // The filter's block form for this kernel's lanes: a block of as many samples as lanes
  // at once, its outputs and next state each a sum of products of the state and the inputs.
  void (*prepareFilter)(const FilterCoefficients &coefficients, float *matrix);
  // Filters `frames` samples of `input` into `output` (which may be `input`), moving
  // `state` on: whole blocks in lanes, the rest one sample at a time.
  void (*filter)(const float *matrix, const FilterCoefficients &coefficients, float *state,
                 const float *input, int frames, float *output);
  // The squared differences of the hop of `samples` starting at `entered` with the samples
  // `lag` earlier, for lags 1 to `lags` and on to the end of the last block of lags (at
  // most 32).
  void (*sumEnteredHop)(const float *entered, int samples, int lags, float *sums);
  // Each lag's window sum (its last `hopsOfLag[lag]` rows in the ring of hop sums
  // `hopRing`, `ringHops` rows of `rowLength`, the newest at `newestRow`, one more than the
  // longest window) per sample of the window (`inverseWindow`), for lags 1 to `lags` and on
  // to the end of the last block of lags; `hopsOfLag` and `inverseWindow` reach as far, and
  // `hopsOfLag[lags]` is the most. Called once for every hop that enters the ring, from an
  // empty ring and zero `sums` (each lag's sum, which the baseline's kernel for processors
  // with no vector unit slides from one hop to the next; the others sum anew).
  void (*windowDifferences)(const float *hopRing, int ringHops, int rowLength, int newestRow,
                            const int *hopsOfLag, int lags, const float *inverseWindow,
                            double *sums, float *difference);
  // The cumulative mean normalized difference of `difference` (lags 1 to `lags`, with room
  // for three zeros past the last), in place; lag 0 becomes 1.
  void (*normalize)(float *difference, float *cumulative, int lags);
  // The sum of the squares of `n` samples.
  float (*sumOfSquares)(const float *x, int n);
  // The squared difference per sample of the `window` samples from `windowStart` with
  // those `lag`, `lag` + 1, ... earlier, for `count` lags (1 to 3), into `out`.
  void (*differencesAt)(const float *windowStart, int window, int lag, int count, float *out);
};

// The fastest kernels this processor runs; and every kind it runs (for tests and
// benchmarks), the baseline's first, into `kernels`, returning how many.
inline constexpr int kMostPitchKernels = 2;
const PitchKernels &fastestPitchKernels();
int runnablePitchKernels(const PitchKernels *(&kernels)[kMostPitchKernels]);

namespace portable {
extern const PitchKernels kPitchKernels;
}
#if defined(__x86_64__)
namespace avx2 {
extern const PitchKernels kPitchKernels;
}
#endif
#if defined(__arm__) && !defined(__aarch64__)
namespace neon {
extern const PitchKernels kPitchKernels;
}
#endif

} // namespace cobaltmouth::carrier
