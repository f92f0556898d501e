// SPDX-License-Identifier: MIT
// A four-character code as the 32-bit identifier hosts and tools know it by: the first
// character in the highest byte.
#pragma once

#include <cstdint>

namespace tov {

constexpr int32_t fourCC(char a, char b, char c, char d) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                              static_cast<uint32_t>(static_cast<uint8_t>(d)));
}

} // namespace tov
