// SPDX-License-Identifier: MIT
// Little-endian byte helpers for the framework's byte formats. Values are assembled
// byte by byte, so the result is the same whatever the byte order of the machine.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tov {

inline void appendU8(std::vector<uint8_t> &out, uint8_t value) { out.push_back(value); }

inline void appendU32le(std::vector<uint8_t> &out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value >> 16));
  out.push_back(static_cast<uint8_t>(value >> 24));
}

// IEEE 754 single precision, as its bit pattern.
inline void appendF32le(std::vector<uint8_t> &out, float value) {
  appendU32le(out, std::bit_cast<uint32_t>(value));
}

inline void appendBytes(std::vector<uint8_t> &out, const void *data, size_t size) {
  const auto *bytes = static_cast<const uint8_t *>(data);
  out.insert(out.end(), bytes, bytes + size);
}

// The caller guarantees four readable bytes at `p`.
inline uint32_t readU32le(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline float readF32le(const uint8_t *p) { return std::bit_cast<float>(readU32le(p)); }

} // namespace tov
