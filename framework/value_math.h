// SPDX-License-Identifier: MIT
// Small numeric helpers shared by the parameter code; safe for the audio thread.
#pragma once

#include <climits>
#include <cmath>

namespace tov {

// Clamps a normalized value into [0, 1]; NaN becomes 0 so a cell never holds it.
inline float clamp01(float v) {
  if (v > 1.0f) v = 1.0f;
  if (v < 0.0f) v = 0.0f;
  return v == v ? v : 0.0f;
}

// Nearest integer with halves away from zero, saturated to the int range (NaN gives 0).
inline int roundToInt(float x) {
  const float r = std::round(x);
  if (!(r == r)) return 0;
  if (r >= 2147483647.0f) return INT_MAX;
  if (r <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(r);
}

} // namespace tov
