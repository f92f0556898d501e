// SPDX-License-Identifier: MIT
// tov::MeterSpec: one value a plug-in reports to its host after every block, such as a
// level or a status, which hosts show beside the controls (an LV2 output control port).
#pragma once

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

} // namespace tov
