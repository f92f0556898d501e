// SPDX-License-Identifier: MIT
// The vocoder kernel's parts for x86_64: the microphone path's pairs in the low half of an
// SSE vector. Included only by vocode_kernel.h, inside the kernel's namespace.
#pragma once

// Two lanes side by side for the microphone path.
typedef float Pair __attribute__((vector_size(16)));
typedef int32_t PairBits __attribute__((vector_size(16)));
inline Pair pairOf(float lane0, float lane1) { return Pair{lane0, lane1, 0.0f, 0.0f}; }
inline Pair pairSplat(float x) { return Pair{x, x, x, x}; }
inline Pair pairMul(Pair a, Pair b) { return a * b; }
inline Pair pairAdd(Pair a, Pair b) { return a + b; }
inline Pair pairSub(Pair a, Pair b) { return a - b; }
inline Pair pairAbs(Pair a) {
  return reinterpret_cast<Pair>(reinterpret_cast<PairBits>(a) & 0x7FFFFFFF);
}
// a > b ? x : y, lane by lane (the kernel compares only values that are not negative).
inline Pair pairAbove(Pair a, Pair b, Pair x, Pair y) { return a > b ? x : y; }
inline Pair pairFirsts(Pair a, Pair b) { return __builtin_shufflevector(a, b, 0, 4, 2, 6); }
inline float pairLane0(Pair a) { return a[0]; }
inline float pairLane1(Pair a) { return a[1]; }
