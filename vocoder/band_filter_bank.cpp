// SPDX-License-Identifier: MIT
#include "vocoder/band_filter_bank.h"

#include <algorithm>
#include <cmath>

#include "framework/units.h"

namespace cobaltmouth {

namespace {

// Designs the filters and moves single sections in and out of the field-by-field banks.
// designBands() spaces the centres evenly in pitch from 110 to 7500 Hz, then reads each section,
// replaces its coefficients and writes it back. The two high-pass pairs are designed in the same
// call. Every frequency is capped at a fraction of the sample rate before it becomes an angle.
constexpr float kTwoPi = 6.2831855f;
constexpr float kLowestCentre = 110.0f;
constexpr float kCentreSpan = 68.181816f;     // 7500 Hz / 110 Hz
constexpr float kOctavesSpanned = 6.0913153f; // log2(7500 / 110)
constexpr float kDetectorHertz = 5000.0f;
constexpr float kDetectorAngle = 31415.928f; // 2π · 5000 Hz
constexpr float kHissHertz = 5500.0f;
constexpr float kHissAngle = 34557.52f; // 2π · 5500 Hz

// Angle of a high-pass section: its own frequency, or the design limit when the sample rate
// is too low for that frequency to stay below it.
float highPassAngle(float hertzAngle, float hertz, float limit, float sampleRate) {
  // At 48000 Hz the limit is 21600, so 5000 Hz stands; at 8000 Hz it is 3600 and replaces it.
  if (hertz <= limit) return hertzAngle / sampleRate;
  return limit * kTwoPi / sampleRate;
}

} // namespace

Biquad BandFilterBank::section(int bank, int slot) const {
  const SectionBank &b = banks[bank];
  return Biquad{b.b0[slot], b.b1[slot], b.b2[slot], b.a1[slot], b.a2[slot], b.z1[slot], b.z2[slot]};
}

// Writes the states z1 and z2 too, so a caller changing only coefficients must start from
// section().
void BandFilterBank::setSection(int bank, int slot, const Biquad &q) {
  SectionBank &b = banks[bank];
  b.b0[slot] = q.b0;
  b.b1[slot] = q.b1;
  b.b2[slot] = q.b2;
  b.a1[slot] = q.a1;
  b.a2[slot] = q.a2;
  b.z1[slot] = q.z1;
  b.z2[slot] = q.z2;
}

void BandFilterBank::clearStates() {
  for (SectionBank &b : banks)
    for (int j = 0; j < kMaxBands; ++j) b.z1[j] = b.z2[j] = 0.0f;
}

void setBandPass(Biquad &section, float w, float twoQ) {
  // Everything is divided by 1 + alpha so that the leading feedback coefficient is 1 and need not
  // be stored.
  const float alpha = std::sin(w) / twoQ;
  const float norm = 1.0f + alpha;
  section.b0 = alpha / norm;
  section.b1 = 0.0f;
  section.b2 = -alpha / norm;
  section.a1 = -2.0f * std::cos(w) / norm;
  section.a2 = (1.0f - alpha) / norm;
}

void setHighPass(Biquad &section, float w) {
  const float alpha = std::sin(w) / 1.4142f;
  const float cosW = std::cos(w);
  const float norm = 1.0f + alpha;
  section.b0 = 0.5f * (1.0f + cosW) / norm;
  section.b1 = -(1.0f + cosW) / norm;
  // The numerator is b0 · (1, -2, 1), a double zero at 0 Hz.
  section.b2 = section.b0;
  section.a1 = -2.0f * cosW / norm;
  section.a2 = (1.0f - alpha) / norm;
}

void designBands(BandFilterBank &bank, Biquad (&detectorHighPass)[2], Biquad (&hissHighPass)[2],
                 float sampleRate, int bands, float formantSemitones, float focusFraction) {
  const float ratio = tov::semitonesToRatio(formantSemitones);
  const float limit = kHighestDesignFraction * sampleRate;
  // With no bands the banks stay as they are, but the high-pass pairs are still designed.
  if (bands >= 1) {
    const int count = std::min(bands, kMaxBands);
    const float bandsPerOctave = static_cast<float>(bands) / kOctavesSpanned;
    // Q grows with band density and focus. At focus 0, 16 bands give about 2.36; 8 bands give
    // 1.18, which is raised to 1.2.
    const float twoQ = 2.0f * std::max(bandsPerOctave * 1.5f * (0.6f + 1.6f * focusFraction), 1.2f);
    for (int i = 0; i < count; ++i) {
      // The half step centres each band in its share of the range: with 16 bands the first lies
      // near 125.5 Hz and the last near 6570 Hz.
      const float f = kLowestCentre * std::pow(kCentreSpan, (static_cast<float>(i) + 0.5f) /
                                                                static_cast<float>(bands));
      const float wa = std::min(limit, f) * kTwoPi / sampleRate;
      // The cap comes after the formant shift, so bands moved too high gather at the limit.
      const float wc = std::min(limit, ratio * f) * kTwoPi / sampleRate;
      for (int b = 0; b < kBankCount; ++b) {
        const bool analysis = b == kAnalysisFirst || b == kAnalysisSecond;
        // Read first so that the running state goes back unchanged; a fresh Biquad would overwrite
        // it.
        Biquad section = bank.section(b, i);
        setBandPass(section, analysis ? wa : wc, twoQ);
        bank.setSection(b, i, section);
      }
    }
  }
  const float detectorW = highPassAngle(kDetectorAngle, kDetectorHertz, limit, sampleRate);
  const float hissW = highPassAngle(kHissAngle, kHissHertz, limit, sampleRate);
  for (int s = 0; s < 2; ++s) {
    setHighPass(detectorHighPass[s], detectorW);
    setHighPass(hissHighPass[s], hissW);
  }
}

} // namespace cobaltmouth
