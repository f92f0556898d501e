// SPDX-License-Identifier: MIT
// The band-limited oscillator: what folds back below the Nyquist frequency at a high note
// stays far below the harmonics, where a naive saw's does not. Below 8 kHz (all the bands a
// vocoder uses) it is some 80 dB down; what is left lies near the Nyquist frequency.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "carrier/blep_oscillator.h"
#include "tests/support/tone_analysis.h"

namespace {

using cobaltmouth::carrier::BlepOscillator;
using cobaltmouth::carrier::Shape;

constexpr size_t kFrames = 1 << 16;

// Power between the harmonics of `hz` (more than 5 bins from every harmonic and from DC)
// below `limitHz`, relative to the power on all harmonics, in dB.
double aliasRatioDb(const std::vector<float> &signal, double rate, double hz, double limitHz) {
  const std::vector<double> power = testing_support::powerSpectrum(signal.data(), kFrames);
  const double bin = rate / static_cast<double>(kFrames);
  double onHarmonics = 0.0, between = 0.0;
  for (size_t k = 0; k < power.size(); ++k) {
    const double f = static_cast<double>(k) * bin;
    const double nearest = std::round(f / hz) * hz;
    if (std::fabs(f - nearest) > 5.0 * bin) {
      if (f < limitHz) between += power[k];
    } else if (nearest > 0.0) {
      onHarmonics += power[k];
    }
  }
  return 10.0 * std::log10(between / onHarmonics);
}

std::vector<float> render(Shape shape, double rate, double hz, double width) {
  BlepOscillator oscillator;
  const double increment = hz / rate;
  oscillator.start(0.0, increment, shape, width);
  std::vector<float> out(kFrames);
  for (float &sample : out) sample = oscillator.step(increment, shape, width);
  return out;
}

std::vector<float> naiveSaw(double rate, double hz) {
  std::vector<float> out(kFrames);
  double phase = 0.0;
  for (float &sample : out) {
    sample = static_cast<float>(2.0 * phase - 1.0);
    phase += hz / rate;
    phase -= std::floor(phase);
  }
  return out;
}

struct Bound {
  double limitHz;
  double db;
};
constexpr Bound kBounds[] = {{8000.0, -75.0}, {1e9, -32.0}};

struct AliasCase {
  const char *name;
  Shape shape;
  double rate;
  double note;
  double width;
};

TEST(BlepOscillator, FoldedBackPowerAtHighNotesStaysBelowTheBound) {
  const AliasCase cases[] = {
      {"saw C7 at 44.1 kHz", Shape::Saw, 44100.0, 96, 0.5},
      {"saw E7 at 44.1 kHz", Shape::Saw, 44100.0, 100, 0.5},
      {"saw E7 at 48 kHz", Shape::Saw, 48000.0, 100, 0.5},
      {"square E7 at 44.1 kHz", Shape::Pulse, 44100.0, 100, 0.5},
      {"pulse 20% C7 at 44.1 kHz", Shape::Pulse, 44100.0, 96, 0.2},
  };
  for (const AliasCase &c : cases) {
    SCOPED_TRACE(c.name);
    const double hz = testing_support::noteHz(c.note);
    const std::vector<float> signal = render(c.shape, c.rate, hz, c.width);
    for (const Bound &bound : kBounds)
      EXPECT_LT(aliasRatioDb(signal, c.rate, hz, bound.limitHz), bound.db) << bound.limitHz;
  }
  // The measure tells a naive saw apart: its folded harmonics are far above both bounds.
  const double e7 = testing_support::noteHz(100);
  const std::vector<float> naive = naiveSaw(44100.0, e7);
  for (const Bound &bound : kBounds)
    EXPECT_GT(aliasRatioDb(naive, 44100.0, e7, bound.limitHz), bound.db + 15.0) << bound.limitHz;
}

// The correction keeps the wave's shape: a slow saw ramps across nearly the whole range and
// its smoothed steps never overshoot it, and a pulse of any width carries no offset.
TEST(BlepOscillator, KeepsTheWaveformsLevelAndMean) {
  BlepOscillator saw;
  saw.start(0.0, 0.01, Shape::Saw, 0.5);
  float low = 1.0f, high = -1.0f;
  for (int i = 0; i < 1000; ++i) {
    const float s = saw.step(0.01, Shape::Saw, 0.5);
    low = std::fmin(low, s);
    high = std::fmax(high, s);
  }
  EXPECT_LT(low, -0.95f);
  EXPECT_GE(low, -1.0f);
  EXPECT_GT(high, 0.95f);
  EXPECT_LE(high, 1.0f);

  for (double width : {0.1, 0.5, 0.8}) {
    SCOPED_TRACE(width);
    BlepOscillator pulse;
    const double increment = 1.0 / 97.3;
    pulse.start(0.0, increment, Shape::Pulse, width);
    double sum = 0.0;
    const int frames = 97300;
    for (int i = 0; i < frames; ++i)
      sum += static_cast<double>(pulse.step(increment, Shape::Pulse, width));
    EXPECT_NEAR(sum / frames, 0.0, 2e-3);
  }
}

} // namespace
