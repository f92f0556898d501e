// SPDX-License-Identifier: MIT
// Lanes: several band slots computed by one instruction. The widest vectors the code is
// compiled for: eight lanes with AVX2 (a separately compiled x86_64 kernel), four with SSE2
// on x86_64 or NEON on AArch64 (GCC's vector types), four with NEON on 32-bit ARM (a
// separately compiled kernel, through the NEON intrinsics: GCC does not turn vector-type
// float arithmetic into ARMv7 NEON instructions, whose flush to zero is not IEEE), a plain
// float where there is no vector unit (the armhf baseline). The same arithmetic source
// serves all of them; each width lives in its own namespace, so kernels compiled for
// different processors never share a definition.
//
// aboveNonNegative and belowNonNegative compare lanes that are not negative (or are NaN);
// withSignOf(t, x) is t, not negative, with the sign of x.
//
// mulAdd(a, b, c) is a + b·c and mulSub(a, b, c) is a − b·c, with the product rounded
// before the sum on every target (ARMv7 NEON's multiply-accumulate rounds so), so each kernel
// rounds as the plain evaluation does.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__AVX2__)
#define COBALTMOUTH_LANE_ISA avx2
#define COBALTMOUTH_LANE_COUNT 8
#elif defined(COBALTMOUTH_NEON_KERNEL)
#define COBALTMOUTH_LANE_ISA neon
#define COBALTMOUTH_LANE_COUNT 4
#define COBALTMOUTH_NEON_INTRINSICS 1
#include <arm_neon.h>
#elif defined(__aarch64__)
#define COBALTMOUTH_LANE_ISA portable
#define COBALTMOUTH_LANE_COUNT 4
#include <arm_neon.h>
#elif defined(__SSE2__)
#define COBALTMOUTH_LANE_ISA portable
#define COBALTMOUTH_LANE_COUNT 4
#else
#define COBALTMOUTH_LANE_ISA portable
#define COBALTMOUTH_LANE_COUNT 1
#endif

namespace cobaltmouth::COBALTMOUTH_LANE_ISA {

inline constexpr int kLaneCount = COBALTMOUTH_LANE_COUNT;

#if defined(COBALTMOUTH_NEON_INTRINSICS)
struct Lanes {
  float32x4_t v;
};
struct LaneBits {
  int32x4_t v;
};
using LaneMask = uint32x4_t;

inline Lanes operator+(Lanes a, Lanes b) { return {vaddq_f32(a.v, b.v)}; }
inline Lanes operator-(Lanes a, Lanes b) { return {vsubq_f32(a.v, b.v)}; }
inline Lanes operator*(Lanes a, Lanes b) { return {vmulq_f32(a.v, b.v)}; }
inline Lanes &operator+=(Lanes &a, Lanes b) { return a = a + b; }

inline Lanes splat(float x) { return {vdupq_n_f32(x)}; }
inline Lanes mulAdd(Lanes a, Lanes b, Lanes c) { return {vmlaq_f32(a.v, b.v, c.v)}; }
inline Lanes mulSub(Lanes a, Lanes b, Lanes c) { return {vmlsq_f32(a.v, b.v, c.v)}; }
// Compared as integers, which order non-negative floats (and NaN above all) as floats are
// ordered: GCC makes scalar code of ARMv7 NEON's float comparisons.
inline LaneMask aboveNonNegative(Lanes a, Lanes b) {
  return vcgtq_s32(vreinterpretq_s32_f32(a.v), vreinterpretq_s32_f32(b.v));
}
inline LaneMask belowNonNegative(Lanes a, Lanes b) { return aboveNonNegative(b, a); }
inline Lanes withSignOf(Lanes t, Lanes x) {
  return {vbslq_f32(vdupq_n_u32(0x80000000u), x.v, t.v)};
}
inline Lanes select(LaneMask m, Lanes a, Lanes b) { return {vbslq_f32(m, a.v, b.v)}; }
inline Lanes absLanes(Lanes v) { return {vabsq_f32(v.v)}; }
// No vector division: the reciprocal estimate refined by two Newton steps, then the
// quotient corrected by its residual, which makes it exact where the quotient is (1 for
// equal operands).
inline Lanes divide(Lanes a, Lanes b) {
  float32x4_t r = vrecpeq_f32(b.v);
  r = vmulq_f32(r, vrecpsq_f32(b.v, r));
  r = vmulq_f32(r, vrecpsq_f32(b.v, r));
  const float32x4_t q = vmulq_f32(a.v, r);
  return {vmlaq_f32(q, vmlsq_f32(a.v, q, b.v), r)};
}
// (v0 + v2) + (v1 + v3), as the other lane widths add.
inline float laneSum(Lanes v) {
  const float32x2_t half = vadd_f32(vget_low_f32(v.v), vget_high_f32(v.v));
  return vget_lane_f32(vpadd_f32(half, half), 0);
}
inline void laneSums(const Lanes *v, float *out, int count) {
  for (int i = 0; i < count; ++i) out[i] = laneSum(v[i]);
}
inline LaneBits truncateToBits(Lanes v) { return {vcvtq_s32_f32(v.v)}; }
inline Lanes bitsToFloat(LaneBits v) { return {vcvtq_f32_s32(v.v)}; }
// 2^k for whole k between −126 and 127.
inline Lanes powerOfTwo(LaneBits k) {
  return {vreinterpretq_f32_s32(vshlq_n_s32(vaddq_s32(k.v, vdupq_n_s32(127)), 23))};
}
inline Lanes loadLanes(const float *p) { return {vld1q_f32(p)}; }
inline void storeLanes(float *p, Lanes v) { vst1q_f32(p, v.v); }
inline float lane(Lanes v, int l) {
  float f[4];
  vst1q_f32(f, v.v);
  return f[l];
}
// Lanes with index below `count`.
inline LaneMask lanesBelow(int count) {
  const int32_t index[4] = {0, 1, 2, 3};
  return vcltq_s32(vld1q_s32(index), vdupq_n_s32(count));
}
#elif COBALTMOUTH_LANE_COUNT > 1
typedef float Lanes __attribute__((vector_size(4 * COBALTMOUTH_LANE_COUNT)));
typedef int32_t LaneBits __attribute__((vector_size(4 * COBALTMOUTH_LANE_COUNT)));
using LaneMask = LaneBits;

inline Lanes splat(float x) {
#if COBALTMOUTH_LANE_COUNT == 8
  return Lanes{x, x, x, x, x, x, x, x};
#else
  return Lanes{x, x, x, x};
#endif
}
inline Lanes mulAdd(Lanes a, Lanes b, Lanes c) { return a + b * c; }
inline Lanes mulSub(Lanes a, Lanes b, Lanes c) { return a - b * c; }
inline LaneMask aboveNonNegative(Lanes a, Lanes b) { return a > b; }
inline LaneMask belowNonNegative(Lanes a, Lanes b) { return a < b; }
inline Lanes select(LaneMask m, Lanes a, Lanes b) { return m ? a : b; }
inline Lanes withSignOf(Lanes t, Lanes x) {
  return reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(t) |
                                 (reinterpret_cast<LaneBits>(x) & INT32_MIN));
}
inline Lanes absLanes(Lanes v) {
#if defined(__aarch64__)
  return vabsq_f32(v);
#else
  return reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(v) & 0x7FFFFFFF);
#endif
}
inline Lanes divide(Lanes a, Lanes b) { return a / b; }
inline float laneSum(Lanes v) {
#if COBALTMOUTH_LANE_COUNT == 8
  typedef float Half __attribute__((vector_size(16)));
  const Half h =
      __builtin_shufflevector(v, v, 0, 1, 2, 3) + __builtin_shufflevector(v, v, 4, 5, 6, 7);
  return (h[0] + h[2]) + (h[1] + h[3]);
#else
  return (v[0] + v[2]) + (v[1] + v[3]);
#endif
}
// The lane sums of count vectors, into out.
inline void laneSums(const Lanes *v, float *out, int count) {
  int i = 0;
#if defined(__aarch64__)
  // Four sums at once by pairwise additions: (v0 + v1) + (v2 + v3).
  for (; i + 4 <= count; i += 4)
    vst1q_f32(out + i, vpaddq_f32(vpaddq_f32(v[i], v[i + 1]), vpaddq_f32(v[i + 2], v[i + 3])));
#else
  // Four sums at once: each vector's quarters added as laneSum adds them, then the four
  // transposed and added as laneSum adds its last four lanes.
  typedef float Quarter __attribute__((vector_size(16)));
  const auto quarter = [](Lanes x) {
#if COBALTMOUTH_LANE_COUNT == 8
    return Quarter{__builtin_shufflevector(x, x, 0, 1, 2, 3) +
                   __builtin_shufflevector(x, x, 4, 5, 6, 7)};
#else
    return Quarter{x};
#endif
  };
  for (; i + 4 <= count; i += 4) {
    const Quarter q0 = quarter(v[i]), q1 = quarter(v[i + 1]);
    const Quarter q2 = quarter(v[i + 2]), q3 = quarter(v[i + 3]);
    const Quarter t0 = __builtin_shufflevector(q0, q1, 0, 4, 1, 5);
    const Quarter t1 = __builtin_shufflevector(q0, q1, 2, 6, 3, 7);
    const Quarter t2 = __builtin_shufflevector(q2, q3, 0, 4, 1, 5);
    const Quarter t3 = __builtin_shufflevector(q2, q3, 2, 6, 3, 7);
    const Quarter lane0 = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    const Quarter lane1 = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    const Quarter lane2 = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    const Quarter lane3 = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
    const Quarter sums = (lane0 + lane2) + (lane1 + lane3);
    std::memcpy(out + i, &sums, sizeof sums);
  }
#endif
  for (; i < count; ++i) out[i] = laneSum(v[i]);
}
inline LaneBits truncateToBits(Lanes v) { return __builtin_convertvector(v, LaneBits); }
inline Lanes bitsToFloat(LaneBits v) { return __builtin_convertvector(v, Lanes); }
inline Lanes powerOfTwo(LaneBits k) { return reinterpret_cast<Lanes>((k + 127) << 23); }
inline Lanes loadLanes(const float *p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void storeLanes(float *p, Lanes v) { std::memcpy(p, &v, sizeof v); }
inline float lane(Lanes v, int l) { return v[l]; }
inline LaneMask lanesBelow(int count) {
#if COBALTMOUTH_LANE_COUNT == 8
  const LaneBits index = {0, 1, 2, 3, 4, 5, 6, 7};
#else
  const LaneBits index = {0, 1, 2, 3};
#endif
  return index < count;
}
#else
using Lanes = float;
using LaneBits = int32_t;
using LaneMask = bool;

inline Lanes splat(float x) { return x; }
inline Lanes mulAdd(Lanes a, Lanes b, Lanes c) { return a + b * c; }
inline Lanes mulSub(Lanes a, Lanes b, Lanes c) { return a - b * c; }
inline LaneMask aboveNonNegative(Lanes a, Lanes b) { return a > b; }
inline LaneMask belowNonNegative(Lanes a, Lanes b) { return a < b; }
inline Lanes select(LaneMask m, Lanes a, Lanes b) { return m ? a : b; }
inline Lanes withSignOf(Lanes t, Lanes x) { return __builtin_copysignf(t, x); }
inline Lanes absLanes(Lanes v) { return __builtin_fabsf(v); }
inline Lanes divide(Lanes a, Lanes b) { return a / b; }
inline float laneSum(Lanes v) { return v; }
inline void laneSums(const Lanes *v, float *out, int count) {
  for (int i = 0; i < count; ++i) out[i] = v[i];
}
inline LaneBits truncateToBits(Lanes v) { return static_cast<int32_t>(v); }
inline Lanes bitsToFloat(LaneBits v) { return static_cast<float>(v); }
inline Lanes powerOfTwo(LaneBits k) {
  return __builtin_bit_cast(float, static_cast<uint32_t>(k + 127) << 23);
}
inline Lanes loadLanes(const float *p) { return *p; }
inline void storeLanes(float *p, Lanes v) { *p = v; }
inline float lane(Lanes v, int) { return v; }
inline LaneMask lanesBelow(int count) { return count > 0; }
#endif

} // namespace cobaltmouth::COBALTMOUTH_LANE_ISA
