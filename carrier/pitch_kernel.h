// SPDX-License-Identifier: MIT
// The one source of the pitch tracker's kernels (pitch_kernels.h), included once by each
// kernel's file. The lanes are the widest vectors the file is compiled for: eight with AVX2
// (a separately compiled x86_64 kernel), four with SSE2 on x86_64 or NEON on AArch64 (GCC's
// vector types), four with NEON on 32-bit ARM (a separately compiled kernel, through the
// NEON intrinsics: GCC does not turn vector-type float arithmetic into ARMv7 NEON
// instructions), a plain float where there is no vector unit (the armhf baseline). Each
// width lives in its own namespace, and everything but its table has internal linkage, so
// kernels compiled for different processors never share a definition.
#pragma once

#include <cstddef>
#include <cstring>

#include "carrier/pitch_kernels.h"

#if defined(__AVX2__)
#define COBALTMOUTH_PITCH_ISA avx2
#define COBALTMOUTH_PITCH_LANES 8
#elif defined(COBALTMOUTH_PITCH_NEON)
#define COBALTMOUTH_PITCH_ISA neon
#define COBALTMOUTH_PITCH_LANES 4
#include <arm_neon.h>
#elif defined(__SSE2__) || defined(__aarch64__)
#define COBALTMOUTH_PITCH_ISA portable
#define COBALTMOUTH_PITCH_LANES 4
#else
#define COBALTMOUTH_PITCH_ISA portable
#define COBALTMOUTH_PITCH_LANES 1
#endif

namespace cobaltmouth::carrier::COBALTMOUTH_PITCH_ISA {

namespace {

constexpr int kLanes = COBALTMOUTH_PITCH_LANES;
// Far below the square of the quietest level the tracker hears.
constexpr float kTinySum = 1e-30f;

#if defined(COBALTMOUTH_PITCH_NEON)
struct Lanes {
  float32x4_t v;
};
Lanes operator+(Lanes a, Lanes b) { return {vaddq_f32(a.v, b.v)}; }
Lanes operator-(Lanes a, Lanes b) { return {vsubq_f32(a.v, b.v)}; }
Lanes operator*(Lanes a, Lanes b) { return {vmulq_f32(a.v, b.v)}; }
Lanes load(const float *p) { return {vld1q_f32(p)}; }
void store(float *p, Lanes a) { vst1q_f32(p, a.v); }
Lanes splat(float x) { return {vdupq_n_f32(x)}; }
Lanes mulAdd(Lanes acc, Lanes a, Lanes b) { return {vmlaq_f32(acc.v, a.v, b.v)}; }
// No vector division: the reciprocal estimate refined by two Newton steps.
Lanes divide(Lanes a, Lanes b) {
  float32x4_t r = vrecpeq_f32(b.v);
  r = vmulq_f32(r, vrecpsq_f32(b.v, r));
  r = vmulq_f32(r, vrecpsq_f32(b.v, r));
  return {vmulq_f32(a.v, r)};
}
#elif COBALTMOUTH_PITCH_LANES > 1
typedef float Lanes __attribute__((vector_size(4 * COBALTMOUTH_PITCH_LANES)));
Lanes load(const float *p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void store(float *p, Lanes v) { std::memcpy(p, &v, sizeof v); }
Lanes splat(float x) {
#if COBALTMOUTH_PITCH_LANES == 8
  return Lanes{x, x, x, x, x, x, x, x};
#else
  return Lanes{x, x, x, x};
#endif
}
Lanes mulAdd(Lanes acc, Lanes a, Lanes b) { return acc + a * b; }
Lanes divide(Lanes a, Lanes b) { return a / b; }
#else
using Lanes = float;
Lanes load(const float *p) { return *p; }
void store(float *p, Lanes v) { *p = v; }
Lanes splat(float x) { return x; }
Lanes mulAdd(Lanes acc, Lanes a, Lanes b) { return acc + a * b; }
Lanes divide(Lanes a, Lanes b) { return a / b; }
#endif

// Each lane's running sum of the lanes up to it: shifted up by one lane, then two (then
// four), and added, the lanes shifted in zero.
#if defined(COBALTMOUTH_PITCH_NEON)
Lanes runningSum(Lanes v) {
  const float32x4_t zero = vdupq_n_f32(0.0f);
  v.v = vaddq_f32(v.v, vextq_f32(zero, v.v, 3));
  v.v = vaddq_f32(v.v, vextq_f32(zero, v.v, 2));
  return v;
}
float lastLane(Lanes v) { return vgetq_lane_f32(v.v, 3); }
#elif COBALTMOUTH_PITCH_LANES == 8
Lanes runningSum(Lanes v) {
  const Lanes zero = {};
  v += __builtin_shufflevector(zero, v, 7, 8, 9, 10, 11, 12, 13, 14);
  v += __builtin_shufflevector(zero, v, 6, 7, 8, 9, 10, 11, 12, 13);
  v += __builtin_shufflevector(zero, v, 4, 5, 6, 7, 8, 9, 10, 11);
  return v;
}
float lastLane(Lanes v) { return v[7]; }
#elif COBALTMOUTH_PITCH_LANES == 4
Lanes runningSum(Lanes v) {
  const Lanes zero = {};
  v += __builtin_shufflevector(zero, v, 3, 4, 5, 6);
  v += __builtin_shufflevector(zero, v, 2, 3, 4, 5);
  return v;
}
float lastLane(Lanes v) { return v[3]; }
#else
Lanes runningSum(Lanes v) { return v; }
float lastLane(Lanes v) { return v; }
#endif

float laneSum(Lanes v) {
  float lanes[kLanes];
  store(lanes, v);
  float sum = 0.0f;
  for (int j = 0; j < kLanes; ++j) sum += lanes[j];
  return sum;
}

// One sample through the filter, in the precision of T.
template <typename T> T filterStep(const FilterCoefficients &c, T (&s)[kFilterStates], T x) {
  const T dc = x - s[0] + static_cast<T>(c.dcPole) * s[1];
  s[0] = x;
  s[1] = dc;
  T in = dc;
  for (int k = 0; k < 2; ++k) {
    T &z1 = s[2 + 2 * k], &z2 = s[3 + 2 * k];
    const T y = static_cast<T>(c.b0[k]) * in + z1;
    z1 = (static_cast<T>(c.b1[k]) * in + z2) - static_cast<T>(c.a1[k]) * y;
    z2 = static_cast<T>(c.b2[k]) * in - static_cast<T>(c.a2[k]) * y;
    in = y;
  }
  return in;
}

// The block form: the state in groups of lanes. The matrix holds, a vector each and in the
// order the block takes them, for every input and then every state, the outputs' share of it
// and the next state's (a vector per group); each column is the filter run from that one unit
// alone.
constexpr int kStateGroups = (kFilterStates + kLanes - 1) / kLanes;
constexpr int kColumn = (1 + kStateGroups) * kLanes;
static_assert((kLanes + kFilterStates) * kColumn <= kFilterMatrixFloats);

void prepareFilter(const FilterCoefficients &c, float *matrix) {
  for (int unit = 0; unit < kLanes + kFilterStates; ++unit) {
    double state[kFilterStates] = {};
    if (unit >= kLanes) state[unit - kLanes] = 1.0;
    float *column = matrix + static_cast<ptrdiff_t>(unit) * kColumn;
    for (int n = 0; n < kLanes; ++n)
      column[n] = static_cast<float>(filterStep(c, state, unit == n ? 1.0 : 0.0));
    for (int k = 0; k < kStateGroups * kLanes; ++k)
      column[kLanes + k] = k < kFilterStates ? static_cast<float>(state[k]) : 0.0f;
  }
}

void filter(const float *matrix, const FilterCoefficients &c, float *state, const float *input,
            int frames, float *output) {
  float s[kStateGroups * kLanes] = {};
  for (int k = 0; k < kFilterStates; ++k) s[k] = state[k];
  int i = 0;
  if (kLanes > 1) {
    for (; i + kLanes <= frames; i += kLanes) {
      const float *m = matrix;
      // The inputs' shares first: they do not wait for the state.
      Lanes y = splat(0.0f), next[kStateGroups];
      for (Lanes &g : next) g = splat(0.0f);
      for (int j = 0; j < kLanes; ++j) {
        const Lanes x = splat(input[i + j]);
        y = mulAdd(y, load(m), x);
        m += kLanes;
        for (Lanes &g : next) {
          g = mulAdd(g, load(m), x);
          m += kLanes;
        }
      }
      // The state's shares in two sums each, so the block waits on half as many in a row.
      Lanes later[kStateGroups];
      for (Lanes &g : later) g = splat(0.0f);
      for (int k = 0; k < kFilterStates; ++k) {
        const Lanes sk = splat(s[k]);
        y = mulAdd(y, load(m), sk);
        m += kLanes;
        for (int g = 0; g < kStateGroups; ++g) {
          Lanes &sum = k % 2 == 0 ? next[g] : later[g];
          sum = mulAdd(sum, load(m), sk);
          m += kLanes;
        }
      }
      store(output + i, y);
      for (int g = 0; g < kStateGroups; ++g)
        store(s + static_cast<ptrdiff_t>(g) * kLanes, next[g] + later[g]);
    }
  }
  float one[kFilterStates];
  for (int k = 0; k < kFilterStates; ++k) one[k] = s[k];
  for (; i < frames; ++i) output[i] = filterStep(c, one, input[i]);
  for (int k = 0; k < kFilterStates; ++k) state[k] = one[k];
}

// The lags go in blocks, a lag to a vector lane; each block's lanes hold its lags from the
// longest down, so each lane's lagged samples lie in increasing order in the history; four
// vectors of sums (eight with 32-bit ARM NEON, whose loop then takes fewer instructions a
// lag; eight plain sums with no vector unit), summed over the hop's samples in order, run
// side by side in registers.
void sumEnteredHop(const float *entered, int samples, int lags, float *sums) {
#if defined(COBALTMOUTH_PITCH_NEON)
  constexpr int kVectors = 8;
#else
  constexpr int kVectors = kLanes == 1 ? 8 : 4;
#endif
  constexpr int kBlock = kVectors * kLanes;
  for (int first = 1; first <= lags; first += kBlock) {
    Lanes block[kVectors];
    for (Lanes &b : block) b = splat(0.0f);
    for (int k = 0; k < samples; ++k) {
      const Lanes x = splat(entered[k]);
      const float *lagged = entered + k - (first + kBlock - 1);
      for (int v = 0; v < kVectors; ++v) {
        const Lanes d = x - load(lagged + static_cast<ptrdiff_t>(kLanes * v));
        block[v] = mulAdd(block[v], d, d);
      }
    }
    float *last = sums + first + kBlock - 1;
    for (int v = 0; v < kVectors; ++v) {
      float lanes[kLanes];
      store(lanes, block[v]);
      for (int j = 0; j < kLanes; ++j) last[-(kLanes * v + j)] = lanes[j];
    }
  }
}

// x where a < b, else 0; the comparison as integers (GCC makes scalar code of ARMv7 NEON's
// float comparisons).
#if defined(COBALTMOUTH_PITCH_NEON)
struct Counts {
  int32x4_t v;
};
Counts loadCounts(const int *p) { return {vld1q_s32(p)}; }
Counts splatCount(int n) { return {vdupq_n_s32(n)}; }
Lanes keepBelow(Lanes x, Counts a, Counts b) {
  return {vreinterpretq_f32_u32(vandq_u32(vreinterpretq_u32_f32(x.v), vcltq_s32(a.v, b.v)))};
}
#elif COBALTMOUTH_PITCH_LANES > 1
typedef int Counts __attribute__((vector_size(4 * COBALTMOUTH_PITCH_LANES)));
Counts loadCounts(const int *p) {
  Counts v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
Counts splatCount(int n) { return Counts{} + n; }
Lanes keepBelow(Lanes x, Counts a, Counts b) {
  return reinterpret_cast<Lanes>(reinterpret_cast<Counts>(x) & (a < b));
}
#else
using Counts = int;
Counts loadCounts(const int *p) { return *p; }
Counts splatCount(int n) { return n; }
Lanes keepBelow(Lanes x, Counts a, Counts b) { return a < b ? x : 0.0f; }
#endif

// With lanes, each block of lags is summed over the rows its lags share in registers; the
// few rows only its longer windows take are added where a lane's window reaches them. With
// none, summing anew would take a row per hop and lag: there each window's sum slides by the
// hop that entered it less the one that left it, kept in doubles, so it does not drift.
void windowDifferences(const float *hopRing, int ringHops, int rowLength, int newestRow,
                       const int *hopsOfLag, int lags, const float *inverseWindow, double *sums,
                       float *difference) {
  // The rows from the newest back (counted down with no division, which 32-bit ARM makes a
  // call), and the one that left the longest window.
  const float *rows[kMostWindowHops + 1];
  const int mostHops = hopsOfLag[lags];
  for (int j = 0, row = newestRow; j <= mostHops; ++j, row = row == 0 ? ringHops - 1 : row - 1)
    rows[j] = hopRing + static_cast<ptrdiff_t>(row * rowLength);
  if constexpr (kLanes == 1) {
    for (int lag = 1; lag <= lags; ++lag) {
      sums[lag] +=
          static_cast<double>(rows[0][lag]) - static_cast<double>(rows[hopsOfLag[lag]][lag]);
      // A sum rounded below zero is none.
      const auto sum = static_cast<float>(sums[lag]);
      difference[lag] = (sum < 0.0f ? 0.0f : sum) * inverseWindow[lag];
    }
    return;
  } else {
    (void)sums;
  }
  constexpr int kVectors = 4;
  constexpr int kBlock = kVectors * kLanes;
  for (int first = 1; first <= lags; first += kBlock) {
    const int fewest = hopsOfLag[first];
    const int most = hopsOfLag[first + kBlock - 1];
    Lanes block[kVectors];
    for (int v = 0; v < kVectors; ++v)
      block[v] = load(rows[0] + first + static_cast<ptrdiff_t>(kLanes) * v);
    for (int j = 1; j < fewest; ++j)
      for (int v = 0; v < kVectors; ++v)
        block[v] = block[v] + load(rows[j] + first + static_cast<ptrdiff_t>(kLanes) * v);
    for (int j = fewest; j < most; ++j) {
      const Counts hop = splatCount(j);
      for (int v = 0; v < kVectors; ++v) {
        const int at = first + kLanes * v;
        block[v] = block[v] + keepBelow(load(rows[j] + at), hop, loadCounts(hopsOfLag + at));
      }
    }
    for (int v = 0; v < kVectors; ++v) {
      const int at = first + kLanes * v;
      store(difference + at, block[v] * load(inverseWindow + at));
    }
  }
}

// A lag with nothing summed yet (silence from the start) is no dip: the tiny sum on both
// sides makes it one there and is far below any level that counts anywhere else. With
// lanes, the running sum goes a vector at a time, each lane's sum within it then the sum of
// the vectors before; with none, in four chains over four quarters of the lags, side by
// side, each quarter then raised by the ones before it (the lags past the last add nothing).
void normalize(float *difference, float *cumulative, int lags) {
  difference[0] = 1.0f;
  if constexpr (kLanes > 1) {
    (void)cumulative;
    float steps[kLanes];
    for (int j = 0; j < kLanes; ++j) steps[j] = static_cast<float>(j);
    const Lanes step = load(steps);
    const Lanes tiny = splat(kTinySum);
    Lanes before = splat(0.0f);
    int lag = 1;
    for (; lag + kLanes - 1 <= lags; lag += kLanes) {
      const Lanes d = load(difference + lag);
      const Lanes running = runningSum(d) + before;
      before = splat(lastLane(running));
      const Lanes numerator = mulAdd(tiny, d, splat(static_cast<float>(lag)) + step);
      store(difference + lag, divide(numerator, running + tiny));
    }
    float running = lastLane(before);
    for (; lag <= lags; ++lag) {
      running += difference[lag];
      difference[lag] =
          (difference[lag] * static_cast<float>(lag) + kTinySum) / (running + kTinySum);
    }
  } else {
    const int quarter = (lags + 3) / 4;
    difference[lags + 1] = difference[lags + 2] = difference[lags + 3] = 0.0f;
    float running[4] = {};
    for (int i = 1; i <= quarter; ++i) {
      for (int c = 0; c < 4; ++c) {
        running[c] += difference[c * quarter + i];
        cumulative[c * quarter + i] = running[c];
      }
    }
    float raise = 0.0f;
    for (int c = 0; c < 4; ++c) {
      const int first = c * quarter + 1;
      const int last = c * quarter + quarter < lags ? c * quarter + quarter : lags;
      for (int lag = first; lag <= last; ++lag)
        difference[lag] = (difference[lag] * static_cast<float>(lag) + kTinySum) /
                          ((cumulative[lag] + raise) + kTinySum);
      raise += running[c];
    }
  }
}

float sumOfSquares(const float *x, int n) {
  Lanes sums[2] = {splat(0.0f), splat(0.0f)};
  int i = 0;
  for (; i + 2 * kLanes <= n; i += 2 * kLanes)
    for (int h = 0; h < 2; ++h) {
      const Lanes v = load(x + i + static_cast<ptrdiff_t>(h) * kLanes);
      sums[h] = mulAdd(sums[h], v, v);
    }
  float sum = laneSum(sums[0] + sums[1]);
  for (; i < n; ++i) sum += x[i] * x[i];
  return sum;
}

template <int Count>
void differencesOver(const float *windowStart, int window, int lag, float *out) {
  Lanes sums[static_cast<std::size_t>(Count)];
  for (Lanes &s : sums) s = splat(0.0f);
  int i = 0;
  for (; i + kLanes <= window; i += kLanes) {
    const Lanes a = load(windowStart + i);
    for (int c = 0; c < Count; ++c) {
      const Lanes d = a - load(windowStart + i - lag - c);
      sums[c] = mulAdd(sums[c], d, d);
    }
  }
  for (int c = 0; c < Count; ++c) {
    float sum = laneSum(sums[c]);
    for (int t = i; t < window; ++t) {
      const float d = windowStart[t] - windowStart[t - lag - c];
      sum += d * d;
    }
    out[c] = sum / static_cast<float>(window);
  }
}

void differencesAt(const float *windowStart, int window, int lag, int count, float *out) {
  if (count == 3)
    differencesOver<3>(windowStart, window, lag, out);
  else
    for (int c = 0; c < count; ++c) differencesOver<1>(windowStart, window, lag + c, out + c);
}

} // namespace

#define COBALTMOUTH_PITCH_STRING(x) #x
#define COBALTMOUTH_PITCH_NAME(x) COBALTMOUTH_PITCH_STRING(x)
const PitchKernels kPitchKernels = {COBALTMOUTH_PITCH_NAME(COBALTMOUTH_PITCH_ISA),
                                    &prepareFilter,
                                    &filter,
                                    &sumEnteredHop,
                                    &windowDifferences,
                                    &normalize,
                                    &sumOfSquares,
                                    &differencesAt};

} // namespace cobaltmouth::carrier::COBALTMOUTH_PITCH_ISA
