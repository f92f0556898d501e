// Lanes: several band slots computed by one instruction. The widest vectors the code is
// compiled for: eight lanes with AVX2 (a separately compiled x86_64 kernel), four
// with SSE2 on x86_64 or NEON on AArch64, a plain float where there is no vector unit (the
// armhf baseline). The same arithmetic source serves all of them; each width lives in its
// own namespace, so kernels compiled for different processors never share a definition.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__AVX2__)
#define COBALTMOUTH_LANE_ISA avx2
#define COBALTMOUTH_LANE_COUNT 8
#elif defined(__SSE2__) || defined(__ARM_NEON)
#define COBALTMOUTH_LANE_ISA portable
#define COBALTMOUTH_LANE_COUNT 4
#else
#define COBALTMOUTH_LANE_ISA portable
#define COBALTMOUTH_LANE_COUNT 1
#endif

namespace cobaltmouth::COBALTMOUTH_LANE_ISA {

inline constexpr int kLaneCount = COBALTMOUTH_LANE_COUNT;

#if COBALTMOUTH_LANE_COUNT > 1
typedef float Lanes __attribute__((vector_size(4 * COBALTMOUTH_LANE_COUNT)));
typedef int32_t LaneBits __attribute__((vector_size(4 * COBALTMOUTH_LANE_COUNT)));

inline Lanes splat(float x) { return Lanes{} + x; }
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
inline Lanes absLanes(Lanes v) {
  return reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(v) & 0x7FFFFFFF);
}
inline LaneBits truncateToBits(Lanes v) { return __builtin_convertvector(v, LaneBits); }
inline Lanes bitsToFloat(LaneBits v) { return __builtin_convertvector(v, Lanes); }
inline Lanes reinterpretBits(LaneBits v) { return reinterpret_cast<Lanes>(v); }
inline float lane(Lanes v, int l) { return v[l]; }
inline void setLane(Lanes &v, int l, float x) { v[l] = x; }
#else
using Lanes = float;
using LaneBits = int32_t;

inline Lanes splat(float x) { return x; }
inline float laneSum(Lanes v) { return v; }
inline Lanes absLanes(Lanes v) { return __builtin_fabsf(v); }
inline LaneBits truncateToBits(Lanes v) { return static_cast<int32_t>(v); }
inline Lanes bitsToFloat(LaneBits v) { return static_cast<float>(v); }
inline Lanes reinterpretBits(LaneBits v) { return std::bit_cast<float>(v); }
inline float lane(Lanes v, int) { return v; }
inline void setLane(Lanes &v, int, float x) { v = x; }
#endif

// kLaneCount consecutive floats, as lanes.
inline Lanes loadLanes(const float *p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void storeLanes(float *p, Lanes v) { std::memcpy(p, &v, sizeof v); }

} // namespace cobaltmouth::COBALTMOUTH_LANE_ISA
