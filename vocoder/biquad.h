// SPDX-License-Identifier: MIT
// One second-order filter section: coefficients normalised to a0 = 1 and the state of a
// transposed direct form II.
#pragma once

namespace cobaltmouth {

struct Biquad {
  float b0 = 0.0f;
  float b1 = 0.0f;
  float b2 = 0.0f;
  float a1 = 0.0f;
  float a2 = 0.0f;
  float z1 = 0.0f;
  float z2 = 0.0f;

  // Audio thread: one step with input x, returns the output.
  float process(float x) {
    const float y = b0 * x + z1;
    z1 = z2 + b1 * x - a1 * y;
    z2 = b2 * x - a2 * y;
    return y;
  }

  void clearState() {
    z1 = 0.0f;
    z2 = 0.0f;
  }
};

static_assert(sizeof(Biquad) == 7 * sizeof(float));

} // namespace cobaltmouth
