// SPDX-License-Identifier: MIT
// Flush-to-zero for the duration of a block: denormal results (and, on x86_64, denormal
// inputs) become zero, so decaying filter and envelope states never fall into slow
// denormal arithmetic. The control register is per thread; the scope restores the
// caller's value on every exit, also when an exception leaves it.
#pragma once

#include <cstdint>

namespace tov {

#if defined(__x86_64__)
// MXCSR: FTZ (bit 15) and DAZ (bit 6).
using FloatControl = uint32_t;
inline constexpr FloatControl kFlushToZeroBits = (1u << 15) | (1u << 6);
inline FloatControl readFloatControl() {
  FloatControl value;
  asm volatile("stmxcsr %0" : "=m"(value) : : "memory");
  return value;
}
inline void writeFloatControl(FloatControl value) {
  asm volatile("ldmxcsr %0" : : "m"(value) : "memory");
}
#elif defined(__aarch64__)
// FPCR: FZ (bit 24).
using FloatControl = uint64_t;
inline constexpr FloatControl kFlushToZeroBits = 1u << 24;
inline FloatControl readFloatControl() {
  FloatControl value;
  asm volatile("mrs %0, fpcr" : "=r"(value) : : "memory");
  return value;
}
inline void writeFloatControl(FloatControl value) {
  asm volatile("msr fpcr, %0" : : "r"(value) : "memory");
}
#elif defined(__arm__)
// FPSCR: FZ (bit 24).
using FloatControl = uint32_t;
inline constexpr FloatControl kFlushToZeroBits = 1u << 24;
inline FloatControl readFloatControl() {
  FloatControl value;
  asm volatile("vmrs %0, fpscr" : "=r"(value) : : "memory");
  return value;
}
inline void writeFloatControl(FloatControl value) {
  asm volatile("vmsr fpscr, %0" : : "r"(value) : "memory");
}
#else
#error "no flush-to-zero control for this processor"
#endif

// Switches flush-to-zero on while it lives and puts the saved state back when it ends.
class FlushToZeroScope {
public:
  FlushToZeroScope();
  ~FlushToZeroScope();
  FlushToZeroScope(const FlushToZeroScope &) = delete;
  FlushToZeroScope &operator=(const FlushToZeroScope &) = delete;

private:
  FloatControl saved_;
};

} // namespace tov
