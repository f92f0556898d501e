// SPDX-License-Identifier: MIT
// The engine's own tanh, against the double-precision one, on this target's lane width.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vocoder/fast_tanh.h"

namespace {

using namespace cobaltmouth::COBALTMOUTH_LANE_ISA;

// Sweeps fastTanh from -12 to 12 against double-precision std::tanh, then feeds it infinities and
// NaN; every input passes through this helper, which fills all lanes with it and expects them to
// agree exactly.
float tanhOnEveryLane(float x) {
  Lanes v = splat(x);
  v = fastTanh(v);
  for (int l = 1; l < kLaneCount; ++l) EXPECT_EQ(lane(v, l), lane(v, 0)) << "lane " << l;
  return lane(v, 0);
}

TEST(FastTanh, StaysWithinAFewUnitsInTheLastPlace) {
  float worst = 0.0f;
  for (float x = -12.0f; x <= 12.0f; x += 0.003f) {
    const double exact = std::tanh(static_cast<double>(x));
    const float got = tanhOnEveryLane(x);
    // Spacing to the next float above |exact|, the unit the error is counted in; where |exact|
    // rounds to 1 it is 2^-23, about 1.2e-7. It is never zero, so the division holds.
    const double ulp = std::nextafter(static_cast<float>(std::fabs(exact)), 2.0f) -
                       static_cast<float>(std::fabs(exact));
    const float error = static_cast<float>(std::fabs(static_cast<double>(got) - exact) / ulp);
    worst = std::max(worst, error);
  }
  EXPECT_LE(worst, 4.0f);
}

TEST(FastTanh, NonFiniteInputsGiveBoundedValues) {
  EXPECT_EQ(tanhOnEveryLane(std::numeric_limits<float>::infinity()), 1.0f);
  EXPECT_EQ(tanhOnEveryLane(-std::numeric_limits<float>::infinity()), -1.0f);
  // Which value NaN maps to is left open, as long as it is finite and within -1 to 1.
  const float fromNaN = tanhOnEveryLane(std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(std::isfinite(fromNaN));
  EXPECT_LE(std::fabs(fromNaN), 1.0f);
}

} // namespace
