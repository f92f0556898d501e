// SPDX-License-Identifier: MIT
// The meters' level helpers: dB without a library call, the peak scan, and the amplitude a
// band section's state rings at.
#include "vocoder/band_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "vocoder/biquad.h"

namespace cobaltmouth {
namespace {

TEST(BandLevels, DbMatchesTheLibraryAndReadsTheFloorForWhatIsNoLevel) {
  struct Case {
    float value;
    float scale;
    float expected;
  } cases[] = {
      {1.0f, 20.0f, 0.0f},        {0.5f, 20.0f, -6.0206f},
      {1.41421f, 20.0f, 3.0103f}, // the mantissa's turning point
      {1.41422f, 20.0f, 3.0103f}, {1.0e-3f, 20.0f, -60.0f},
      {3.98f, 20.0f, 11.9977f},   {1.0e-3f, 10.0f, -30.0f},  // a square
      {1.0e-6f, 20.0f, -90.0f},                              // below the floor
      {0.0f, 20.0f, -90.0f},      {1.0e-40f, 20.0f, -90.0f}, // below the normal range
      {-0.5f, 20.0f, -90.0f},
  };
  std::vector<float> values;
  for (const Case &c : cases) values.push_back(c.value);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    float db = 0.0f;
    levelsDb(&c.value, &db, 1, c.scale, -90.0f);
    EXPECT_NEAR(db, c.expected, 0.001f);
  }
  // Many at once give what one at a time gives, tails included.
  std::vector<float> many(values.size());
  levelsDb(values.data(), many.data(), static_cast<int>(values.size()), 20.0f, -90.0f);
  for (size_t i = 0; i < values.size(); ++i) {
    float one = 0.0f;
    levelsDb(&values[i], &one, 1, 20.0f, -90.0f);
    EXPECT_EQ(many[i], one) << i;
  }
  for (int k = -900; k <= 120; ++k) {
    const float value = std::pow(10.0f, static_cast<float>(k) / 200.0f);
    float db = 0.0f;
    levelsDb(&value, &db, 1, 20.0f, -90.0f);
    EXPECT_NEAR(db, 20.0f * std::log10(value), 0.001f) << value;
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  float db = 0.0f;
  levelsDb(&nan, &db, 1, 20.0f, -90.0f);
  EXPECT_TRUE(std::isnan(db)); // the meter's own clamp turns it into its lowest value
}

TEST(BandLevels, PeakIsTheLargestMagnitudeOfBothChannelsAtAnyLength) {
  for (int frames : {0, 1, 7, 8, 9, 64, 67}) {
    for (int at = 0; at < frames; at += 3) {
      SCOPED_TRACE(testing::Message() << frames << " frames, peak at " << at);
      std::vector<float> left(static_cast<size_t>(frames), 0.1f);
      std::vector<float> right(static_cast<size_t>(frames), -0.2f);
      (at % 2 == 0 ? left : right)[static_cast<size_t>(at)] = -0.75f;
      EXPECT_EQ(peakOf(left.data(), right.data(), frames), 0.75f);
    }
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float left[9] = {0.5f, nan, 0, 0, 0, 0, 0, 0, nan};
  const float right[9] = {};
  EXPECT_EQ(peakOf(left, right, 9), 0.5f);
}

// A steady tone through a band's section: the amplitude read from its state is the peak of
// its output, at any phase the state is read.
TEST(BandLevels, RingingAmplitudeIsTheSteadyPeakOfTheBand) {
  constexpr float kRate = 48000.0f;
  for (float hz : {200.0f, 1000.0f, 6000.0f}) {
    for (float tone : {hz, hz * 1.15f}) {
      SCOPED_TRACE(testing::Message() << hz << " Hz band, " << tone << " Hz tone");
      Biquad section;
      setBandPass(section, 2.0f * 3.14159265f * hz / kRate, 8.0f);
      BandFilterBank bank;
      bank.setSection(0, 3, section);
      const RingingCoefficients c = ringingCoefficients(bank.banks[0]);
      float outputPeak = 0.0f;
      float readMin = 1.0e9f;
      float readMax = 0.0f;
      for (int i = 0; i < 9600; ++i) {
        const float x = 0.5f * std::sin(2.0f * 3.14159265f * tone * static_cast<float>(i) / kRate);
        Biquad s = bank.section(0, 3);
        const float y = s.process(x);
        bank.setSection(0, 3, s);
        if (i < 4800) continue;
        outputPeak = std::max(outputPeak, std::fabs(y));
        float squares[kMaxBands] = {};
        raiseRingingSquares(bank.banks[0], c, squares);
        readMin = std::min(readMin, std::sqrt(squares[3]));
        readMax = std::max(readMax, std::sqrt(squares[3]));
        for (int j = 0; j < kMaxBands; ++j) {
          if (j != 3) {
            EXPECT_EQ(squares[j], 0.0f); // no design, no level
          }
        }
      }
      EXPECT_NEAR(readMin / outputPeak, 1.0f, 0.15f);
      EXPECT_NEAR(readMax / outputPeak, 1.0f, 0.15f);
    }
  }
}

} // namespace
} // namespace cobaltmouth
