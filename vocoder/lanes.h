// Lanes: several band slots computed by one instruction. Four-lane vectors where the
// processor has them (SSE2 on x86_64, NEON on AArch64), a plain float elsewhere (the armhf
// baseline has no vector unit). The same arithmetic source serves both.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace cobaltmouth {

#if defined(__SSE2__) || defined(__ARM_NEON)
#define COBALTMOUTH_VECTOR_LANES 1
typedef float Lanes __attribute__((vector_size(16)));
typedef int32_t LaneBits __attribute__((vector_size(16)));
inline constexpr int kLaneCount = 4;

inline Lanes splat(float x) { return Lanes{x, x, x, x}; }
inline float laneSum(Lanes v) { return (v[0] + v[1]) + (v[2] + v[3]); }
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
inline constexpr int kLaneCount = 1;

inline Lanes splat(float x) { return x; }
inline float laneSum(Lanes v) { return v; }
inline Lanes absLanes(Lanes v) { return std::fabs(v); }
inline LaneBits truncateToBits(Lanes v) { return static_cast<int32_t>(v); }
inline Lanes bitsToFloat(LaneBits v) { return static_cast<float>(v); }
inline Lanes reinterpretBits(LaneBits v) { return std::bit_cast<float>(v); }
inline float lane(Lanes v, int) { return v; }
inline void setLane(Lanes &v, int, float x) { v = x; }
#endif

} // namespace cobaltmouth
