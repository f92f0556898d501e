// SPDX-License-Identifier: MIT
// tov::MeterSpec: one value a plug-in reports to its host after every block, such as a
// level or a status, which hosts show beside the controls (an LV2 output control port).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace tov {

struct MeterSpec {
  std::string_view id;   // the port symbol: short, lower case
  std::string_view name; // what hosts show
  std::string_view unit; // as a parameter's unit ("dB", or empty)
  float min = 0.0f;
  float max = 1.0f;
  // One line on what the value says.
  std::string_view comment{};
  // A status: its texts by value (0 to the count - 1); empty for a level.
  std::span<const std::string_view> choices{};
  // Whole numbers only (a count, a process id); a status is one anyway.
  bool integer = false;
};

// The texts of a row of numbered meters, "prefix1" to "prefixN" (each shorter than
// Length), as constants a table's string views can point into.
template <int N, std::size_t Length = 24> struct NumberedTexts {
  char texts[static_cast<std::size_t>(N)][Length] = {};

  constexpr explicit NumberedTexts(std::string_view prefix) {
    for (int number = 1; number <= N; ++number) {
      char *out = texts[number - 1];
      int at = 0;
      for (char c : prefix) out[at++] = c;
      if (number >= 10) out[at++] = static_cast<char>('0' + number / 10);
      out[at] = static_cast<char>('0' + number % 10);
    }
  }
  constexpr std::string_view operator[](int index) const { return texts[index]; }
};

} // namespace tov
