// SPDX-License-Identifier: MIT
// Filter design: coefficients, band centres, Q, the formant clamp and the high-pass pairs.
#include "vocoder/band_filter_bank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace cobaltmouth {
namespace {

// Checks the filters that designBands writes by working backwards from their coefficients. The
// helpers turn a section's a1 and a2 into a frequency and a Q, and Design runs one design for a
// test to read. The tests compare the results with expected numbers, then cover the limits: the
// lowest Q, the cap at 0.45 of the rate, and what a redesign must leave alone.
constexpr double kPi = 3.14159265358979323846;

// Centre (or corner) frequency and Q recovered from a section's feedback coefficients:
// 1 + a2 = 2 / (1 + α), a1 = −2 cos(w) / (1 + α), α = sin(w) / (2Q).
double angleOf(const Biquad &s) { return std::acos(-double(s.a1) / (1.0 + double(s.a2))); }
double hertzOf(const Biquad &s, double rate) { return angleOf(s) * rate / (2.0 * kPi); }
// For a2 = 0.992629, α = 0.007371 / 1.992629 = 0.0037; with sin(w) = 0.0204 that is a Q of about
// 2.76.
double qOf(const Biquad &s) {
  const double alpha = (1.0 - double(s.a2)) / (1.0 + double(s.a2));
  return std::sin(angleOf(s)) / (2.0 * alpha);
}

// Formant is in semitones, so 12 doubles the carrier centres; focus is a fraction from 0 to 1, not
// a percentage.
struct Design {
  BandFilterBank bank;
  Biquad detector[2];
  Biquad hiss[2];
  Design(float rate, int bands, float formant, float focus) {
    designBands(bank, detector, hiss, rate, bands, formant, focus);
  }
};

TEST(BandFilterBank, LowestBandOfEightAtFocusFifty) {
  const Design d(44100.0f, 8, 0.0f, 0.5f);
  // Without a formant shift the analysis and carrier banks share one design, so the same numbers
  // hold for all of them.
  for (int b = 0; b < kBankCount; ++b) {
    const Biquad s = d.bank.section(b, 0);
    EXPECT_NEAR(s.b0, 0.0036853, 2e-7) << "bank " << b;
    EXPECT_EQ(s.b1, 0.0f);
    EXPECT_NEAR(s.b2, -0.0036853, 2e-7);
    EXPECT_NEAR(s.a1, -1.992215, 2e-6);
    EXPECT_NEAR(s.a2, 0.992629, 2e-6);
  }
  // Close to 0 Hz the cosine is nearly flat, so float rounding of a1 and a2 alone can move this
  // result by about a hundredth of a hertz.
  EXPECT_NEAR(hertzOf(d.bank.section(0, 0), 44100.0), 143.2, 0.05);
  EXPECT_NEAR(qOf(d.bank.section(0, 0)), 2.758, 0.002);
}

TEST(BandFilterBank, HighPassPairsAt44100) {
  const Design d(44100.0f, 16, 0.0f, 0.5f);
  // Both sections of a pair are alike. The numbers work out at 5000 Hz for the detector and 5500
  // Hz for the hiss, each with a Q of about 0.707.
  for (int s = 0; s < 2; ++s) {
    EXPECT_NEAR(d.detector[s].b0, 0.600744, 2e-6);
    EXPECT_NEAR(d.detector[s].b1, -1.201487, 2e-6);
    EXPECT_NEAR(d.detector[s].b2, 0.600744, 2e-6);
    EXPECT_NEAR(d.detector[s].a1, -1.035168, 2e-6);
    EXPECT_NEAR(d.detector[s].a2, 0.36781, 5e-6); // given to five places
    EXPECT_NEAR(d.hiss[s].b0, 0.569792, 2e-6);
    EXPECT_NEAR(d.hiss[s].b1, -1.139583, 2e-6);
    EXPECT_NEAR(d.hiss[s].b2, 0.569792, 2e-6);
    EXPECT_NEAR(d.hiss[s].a1, -0.945045, 2e-6);
    EXPECT_NEAR(d.hiss[s].a2, 0.334122, 2e-6);
  }
}

TEST(BandFilterBank, QAtItsLimitsAndOuterCentres) {
  struct Case {
    int bands;
    float focus;
    int band;
    double hertz;
    double q;
  };
  // The expected Q is bands / 6.0913153 × 1.5 × (0.6 + 1.6 × focus), but at least 1.2. Eight bands
  // at focus 0 would give 1.18 and are raised to 1.2; sixteen at focus 1 give 8.668. A hertz of 0
  // skips the centre check.
  const Case cases[] = {
      {8, 0.0f, 0, 143.2, 1.2},      // the lower limit, not 1.18
      {16, 1.0f, 15, 6572.9, 8.668}, // the sharpest bank and the highest centre
      {12, 0.5f, 0, 0.0, 12 / 6.0913153 * 1.5 * 1.4},
  };
  for (const Case &c : cases) {
    const Design d(44100.0f, c.bands, 0.0f, c.focus);
    const Biquad s = d.bank.section(0, c.band);
    EXPECT_NEAR(qOf(s), c.q, 2e-3) << c.bands << " bands, focus " << c.focus;
    if (c.hertz > 0.0) {
      EXPECT_NEAR(hertzOf(s, 44100.0), c.hertz, 0.1);
    }
  }
}

TEST(BandFilterBank, FormantMovesOnlyCarrierBandsAndIsClampedBelowNyquist) {
  const Design plain(22050.0f, 16, 0.0f, 0.5f);
  const Design shifted(22050.0f, 16, 12.0f, 0.5f);
  for (int j = 0; j < 16; ++j) {
    for (int b : {kAnalysisFirst, kAnalysisSecond}) {
      EXPECT_EQ(shifted.bank.section(b, j).a1, plain.bank.section(b, j).a1);
      EXPECT_EQ(shifted.bank.section(b, j).b0, plain.bank.section(b, j).b0);
    }
  }
  // An octave up until the clamp; bands 14 and 15 (10096.8 and 13145.8 Hz) both hit it.
  EXPECT_NEAR(hertzOf(shifted.bank.section(kCarrierLeftFirst, 13), 22050.0),
              2.0 * hertzOf(plain.bank.section(kAnalysisFirst, 13), 22050.0), 0.5);
  // The cap is 0.45 × 22050 = 9922.5 Hz. Once capped, both bands have the same frequency and Q in
  // every carrier bank, so their coefficients must match exactly.
  for (int j : {14, 15}) {
    for (int b = kCarrierLeftFirst; b <= kCarrierRightSecond; ++b) {
      const Biquad s = shifted.bank.section(b, j);
      EXPECT_NEAR(hertzOf(s, 22050.0), 9922.5, 0.5) << "band " << j << " bank " << b;
      EXPECT_EQ(s.b0, shifted.bank.section(kCarrierLeftFirst, 14).b0);
      EXPECT_EQ(s.a1, shifted.bank.section(kCarrierLeftFirst, 14).a1);
      EXPECT_EQ(s.a2, shifted.bank.section(kCarrierLeftFirst, 14).a2);
    }
  }
}

TEST(BandFilterBank, DesignKeepsStatesAndUndesignedSlots) {
  BandFilterBank bank;
  Biquad detector[2];
  Biquad hiss[2];
  // The value 9 marks coefficients that nobody designed, while 0.25 and -0.5 stand for the state
  // of a running filter. A redesign must replace the first in slots 0 to 7 only and the second
  // nowhere, or a setting change would disturb the sound.
  for (int b = 0; b < kBankCount; ++b)
    for (int j = 0; j < kMaxBands; ++j)
      bank.setSection(b, j, Biquad{9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 0.25f, -0.5f});
  detector[1].z1 = 0.75f;
  hiss[0].z2 = -0.125f;
  designBands(bank, detector, hiss, 48000.0f, 8, 3.0f, 0.2f);
  for (int b = 0; b < kBankCount; ++b) {
    for (int j = 0; j < 16; ++j) {
      const Biquad s = bank.section(b, j);
      EXPECT_EQ(s.z1, 0.25f);
      EXPECT_EQ(s.z2, -0.5f);
      if (j < 8)
        EXPECT_NE(s.b0, 9.0f);
      else
        EXPECT_EQ(s.b0, 9.0f) << "slot " << j << " is not designed for 8 bands";
    }
  }
  EXPECT_EQ(detector[1].z1, 0.75f);
  EXPECT_EQ(hiss[0].z2, -0.125f);
}

// Low rates: the high-pass frequency is limited to 0.45 of the rate, as the bands are, so
// both pairs stay stable where 5 kHz and 5.5 kHz reach Nyquist.
TEST(BandFilterBank, HighPassPairsStayStableAtLowRates) {
  // The rates lie on both sides of the cap: 11025 Hz limits both pairs to 4961 Hz, 12000 Hz limits
  // only the hiss pair, to 5400 Hz, and 16000 Hz limits neither.
  for (float rate : {1000.0f, 8000.0f, 10000.0f, 10500.0f, 11025.0f, 12000.0f, 16000.0f}) {
    const Design d(rate, 16, 0.0f, 0.5f);
    const struct {
      const Biquad *pair;
      double hertz;
    } pairs[] = {{d.detector, 5000.0}, {d.hiss, 5500.0}};
    for (const auto &p : pairs) {
      const double expected = std::min(p.hertz, 0.45 * static_cast<double>(rate));
      for (int s = 0; s < 2; ++s) {
        const Biquad &q = p.pair[s];
        EXPECT_NEAR(hertzOf(q, rate), expected, 0.01 * expected) << rate << " Hz";
        // Poles strictly inside the unit circle, with margin.
        EXPECT_LT(std::fabs(q.a2), 0.95f) << rate;
        EXPECT_LT(std::fabs(q.a1), 1.0f + q.a2 - 0.01f) << rate;
      }
      // White noise through the pair stays bounded.
      Biquad a = p.pair[0];
      Biquad b = p.pair[1];
      // A fixed seed repeats the same noise on each run; the unsigned state wraps, and its signed
      // reading is scaled to between -1 and 1.
      uint32_t state = 1;
      float peak = 0.0f;
      for (int i = 0; i < 200000; ++i) {
        state = state * 1664525u + 1013904223u;
        const float x = static_cast<float>(static_cast<int32_t>(state)) / 2147483648.0f;
        peak = std::max(peak, std::fabs(b.process(a.process(x))));
      }
      EXPECT_LT(peak, 8.0f) << rate;
    }
  }
}

} // namespace
} // namespace cobaltmouth
