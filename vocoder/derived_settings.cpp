// SPDX-License-Identifier: MIT
#include "vocoder/derived_settings.h"

#include <cmath>

#include "framework/units.h"
#include "framework/value_math.h"

namespace cobaltmouth {

namespace {

// Maps plain parameter values to the numbers the kernel and filter design take. Two small helpers
// handle the band count and envelope times; deriveSettings fills the rest in one pass, where the
// band count must come before the band weights.
int bandCountOf(float choiceIndex) {
  const int index = tov::roundToInt(choiceIndex);
  // Index 2, and whatever else is not 0 or 1, gives 16.
  return index == 0 ? 8 : index == 1 ? 12 : 16;
}

// 1 − exp(−1 / (ms · 0.001 · rate)): the share of the way an envelope moves per sample.
float envelopeStep(float milliseconds, float sampleRate) {
  return 1.0f - std::exp(-1.0f / (tov::msToSeconds(milliseconds) * sampleRate));
}

} // namespace

BlockSettings deriveSettings(const float (&p)[kParamCount], float sampleRate) {
  BlockSettings s;
  FrameSettings &f = s.frame;
  f.bands = bandCountOf(p[kBands]);
  f.hold = p[kHold] >= 0.5f;
  f.micSelect = tov::roundToInt(p[kMic]);
  f.micGain = tov::dbToGain(p[kMicGain]);
  f.attackStep = envelopeStep(p[kAttack], sampleRate);
  f.releaseStep = envelopeStep(p[kRelease], sampleRate);
  f.gateThreshold = tov::dbToGain(p[kGate]);
  f.consAmount = tov::percentToFraction(p[kCons]);
  f.source = tov::roundToInt(p[kSource]);
  f.carrierGain = tov::dbToGain(p[kCarrier]);
  f.dryAmount = tov::percentToFraction(p[kDry]);
  f.drive = 1.0f + 0.04f * p[kDrive];
  const float normArg = 0.6f * f.drive + 0.4f;
  f.widthAmount = tov::percentToFraction(p[kWidth]);
  // Dividing by tanh(normArg) offsets the level that drive adds: at 0 % normArg is 1 and the
  // factor about 0.79, at 100 % it is 3.4 and about 0.60.
  f.outScale = tov::dbToGain(p[kOut]) * 0.6f / std::tanh(normArg);
  const float groupGain[4] = {tov::dbToGain(p[kLow]), tov::dbToGain(p[kLoMid]),
                              tov::dbToGain(p[kHiMid]), tov::dbToGain(p[kHigh])};
  // Keeps the summed squares of flat weights equal across band counts: 18 each for 8 bands, about
  // 12.7 for 16.
  const float weightScale = std::sqrt(8.0f / static_cast<float>(f.bands)) * 18.0f;
  for (int j = 0; j < f.bands; ++j) {
    // Integer division: with 12 bands, bands 0 to 2 fall in group 0 and 9 to 11 in group 3.
    const int group = 4 * j / f.bands;
    f.bandWeight[j] = weightScale * groupGain[group < 3 ? group : 3];
  }
  s.bus = tov::roundToInt(p[kBus]) + 1;
  s.formantSemitones = p[kFormant];
  s.focusFraction = tov::percentToFraction(p[kFocus]);
  return s;
}

} // namespace cobaltmouth
