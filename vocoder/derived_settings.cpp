#include "vocoder/derived_settings.h"

#include <cmath>

#include "framework/value_math.h"

namespace cobaltmouth {

namespace {

float dbToGain(float db) { return std::pow(10.0f, db / 20.0f); }

int bandCountOf(float choiceIndex) {
  const int index = tov::roundToInt(choiceIndex);
  return index == 0 ? 8 : index == 1 ? 12 : 16;
}

// 1 − exp(−1 / (ms · 0.001 · rate)): the share of the way an envelope moves per sample.
float envelopeStep(float milliseconds, float sampleRate) {
  return 1.0f - std::exp(-1.0f / (milliseconds * 0.001f * sampleRate));
}

} // namespace

BlockSettings deriveSettings(const float (&p)[kParamCount], float sampleRate) {
  BlockSettings s;
  FrameSettings &f = s.frame;
  f.bands = bandCountOf(p[kBands]);
  f.hold = p[kHold] >= 0.5f;
  f.micSelect = tov::roundToInt(p[kMic]);
  f.micGain = dbToGain(p[kMicGain]);
  f.attackStep = envelopeStep(p[kAttack], sampleRate);
  f.releaseStep = envelopeStep(p[kRelease], sampleRate);
  f.gateThreshold = dbToGain(p[kGate]);
  f.consAmount = p[kCons] * 0.01f;
  f.source = tov::roundToInt(p[kSource]);
  f.carrierGain = dbToGain(p[kCarrier]);
  f.dryAmount = p[kDry] * 0.01f;
  f.drive = 1.0f + 0.04f * p[kDrive];
  const float normArg = 0.6f * f.drive + 0.4f;
  f.widthAmount = p[kWidth] * 0.01f;
  f.outScale = dbToGain(p[kOut]) * 0.6f / std::tanh(normArg);
  const float groupGain[4] = {dbToGain(p[kLow]), dbToGain(p[kLoMid]), dbToGain(p[kHiMid]),
                              dbToGain(p[kHigh])};
  const float weightScale = std::sqrt(8.0f / static_cast<float>(f.bands)) * 18.0f;
  for (int j = 0; j < f.bands; ++j) {
    const int group = 4 * j / f.bands;
    f.bandWeight[j] = weightScale * groupGain[group < 3 ? group : 3];
  }
  s.bus = tov::roundToInt(p[kBus]) + 1;
  s.formantSemitones = p[kFormant];
  s.focusFraction = p[kFocus] * 0.01f;
  return s;
}

} // namespace cobaltmouth
