// SPDX-License-Identifier: MIT
// What a block derives from plain parameter values and the sample rate, without an instance.
#include "vocoder/derived_settings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cobaltmouth {
namespace {

// Checks deriveSettings as a plain function of parameter values and sample rate. Values starts
// from the defaults in kParamTable, and a test overrides only the parameters it is about. Expected
// results are worked out here in double precision from decibels, milliseconds and percentages,
// then compared with the block settings and the frame settings inside them.
struct Values {
  float plain[kParamCount];
  Values() {
    for (int i = 0; i < kParamCount; ++i) plain[i] = kParamTable[i].defaultValue;
  }
  // Returns the object itself so that calls can be chained; a chain on a temporary must be used or
  // copied within the same statement.
  Values &with(int index, float value) {
    plain[index] = value;
    return *this;
  }
};

double db(double x) { return std::pow(10.0, x / 20.0); }

TEST(DerivedSettings, DefaultsAt44100) {
  const BlockSettings s = deriveSettings(Values().plain, 44100.0f);
  const FrameSettings &f = s.frame;
  EXPECT_EQ(f.bands, 16);
  EXPECT_FALSE(f.hold);
  EXPECT_EQ(f.micSelect, 2);
  EXPECT_NEAR(f.micGain, db(12), 1e-5);
  // 4 ms is 176.4 samples at 44.1 kHz, and 1 − exp(−1 / 176.4) is a step of about 0.00565.
  EXPECT_NEAR(f.attackStep, 1.0 - 0.994347, 2e-6); // 4 ms
  EXPECT_NEAR(f.releaseStep, 1.0 - std::exp(-1.0 / (0.060 * 44100.0)), 1e-7);
  EXPECT_NEAR(f.gateThreshold, 1e-3, 1e-8);
  EXPECT_FLOAT_EQ(f.consAmount, 0.5f);
  EXPECT_EQ(f.source, 0);
  EXPECT_FLOAT_EQ(f.carrierGain, 1.0f);
  EXPECT_FLOAT_EQ(f.dryAmount, 0.0f);
  EXPECT_FLOAT_EQ(f.drive, 1.6f);
  EXPECT_FLOAT_EQ(f.widthAmount, 1.0f);
  // With the default drive of 1.6 this is 0.6 / tanh(1.36), about 0.685.
  EXPECT_NEAR(f.outScale, 0.6 / std::tanh(0.6 * 1.6 + 0.4), 1e-6);
  EXPECT_EQ(s.bus, 1);
  EXPECT_FLOAT_EQ(s.focusFraction, 0.5f);
}

// The weights are sqrt(8 / N) · 18 times the level of the band's quarter, lowest first.
TEST(DerivedSettings, BandWeightsFollowTheQuartersOfEachBandCount) {
  const struct {
    float choice;
    int bands;
    double scale;
  } counts[] = {{0, 8, 18.0}, {1, 12, 14.697}, {2, 16, 12.728}};
  for (const auto &c : counts) {
    const Values v = Values().with(kBands, c.choice).with(kLow, 6).with(kLoMid, -6).with(kHigh, 12);
    const FrameSettings f = deriveSettings(v.plain, 48000.0f).frame;
    ASSERT_EQ(f.bands, c.bands);
    const double quarter[4] = {db(6), db(-6), 1.0, db(12)};
    // Integer division picks the quarter: of 12 bands, 0 to 2 use Low and 3 to 5 use LoMid. The
    // third quarter keeps its default of 0 dB, a factor of 1.
    for (int j = 0; j < c.bands; ++j)
      EXPECT_NEAR(f.bandWeight[j], c.scale * quarter[j * 4 / c.bands], 2e-3 * c.scale)
          << c.bands << " bands, band " << j;
  }
}

TEST(DerivedSettings, ChoicesRoundToTheirIndex) {
  const Values v =
      Values().with(kBus, 3).with(kMic, 0).with(kSource, 2).with(kBands, 0).with(kHold, 1);
  const BlockSettings s = deriveSettings(v.plain, 44100.0f);
  // The bus is numbered from 1, so choice 3 is bus 4, while the microphone and source keep their
  // index.
  EXPECT_EQ(s.bus, 4);
  EXPECT_EQ(s.frame.micSelect, 0);
  EXPECT_EQ(s.frame.source, 2);
  EXPECT_EQ(s.frame.bands, 8);
  EXPECT_TRUE(s.frame.hold);
}

TEST(DerivedSettings, DriveAndOutputLevelMakeTheOutputScale) {
  const struct {
    float drive;
    float out;
    double k;
  } cases[] = {{0, 0, 1.0}, {100, 0, 5.0}, {100, -24, 5.0}, {50, 12, 3.0}};
  // The drive factor is 1 + drive / 25, so 50 % gives 3. The output level changes only the scale:
  // at -24 dB the drive stays 5.
  for (const auto &c : cases) {
    const FrameSettings f =
        deriveSettings(Values().with(kDrive, c.drive).with(kOut, c.out).plain, 44100.0f).frame;
    EXPECT_NEAR(f.drive, c.k, 1e-6);
    EXPECT_NEAR(f.outScale, db(c.out) * 0.6 / std::tanh(0.6 * c.k + 0.4), 1e-5 * db(c.out));
  }
}

// Envelope steps depend on the time in samples only: doubling the rate and halving the
// times keeps them.
TEST(DerivedSettings, EnvelopeStepsFollowTheSampleRate) {
  // Both settings last 176.4 samples for the attack and 2646 for the release.
  const FrameSettings twice =
      deriveSettings(Values().with(kAttack, 2).with(kRelease, 30).plain, 88200.0f).frame;
  const FrameSettings once =
      deriveSettings(Values().with(kAttack, 4).with(kRelease, 60).plain, 44100.0f).frame;
  EXPECT_NEAR(twice.attackStep, once.attackStep, 1e-7);
  EXPECT_NEAR(twice.releaseStep, once.releaseStep, 1e-8);
  const FrameSettings other = deriveSettings(Values().plain, 22050.0f).frame;
  EXPECT_NEAR(other.attackStep, 1.0 - std::exp(-1.0 / (0.004 * 22050.0)), 1e-6);
}

} // namespace
} // namespace cobaltmouth
