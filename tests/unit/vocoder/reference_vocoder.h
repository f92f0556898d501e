// SPDX-License-Identifier: MIT
// A plain scalar evaluation of the vocoder's steps, one band after another, with the C
// library's tanh: the reference the engine is held against.
#pragma once

#include <cstdint>

#include "vocoder/band_filter_bank.h"
#include "vocoder/parameter_table.h"

namespace reference {

struct ReferenceVocoder {
  explicit ReferenceVocoder(float rate) : sampleRate(rate) {}

  // plain: one plain value per parameter; carrier: what the link delivered for the block.
  void render(const float *plain, const float *micLeft, const float *micRight,
              const float *carrierLeft, const float *carrierRight, float *outLeft, float *outRight,
              int frames);

  // The bank as six rows of 16 sections, designed through the engine's bank.
  cobaltmouth::BandFilterBank design;
  cobaltmouth::Biquad bank[cobaltmouth::kBankCount][16];
  cobaltmouth::Biquad detector[2];
  cobaltmouth::Biquad hiss[2];
  float bandEnv[16] = {};
  float heldEnv[16] = {};
  float sampleRate;
  float sibilanceEnv = 0.0f;
  float levelEnv = 0.0f;
  float gateGain = 0.0f;
  int designedBands = 0;
  bool designed = false;
  float designedFormant = 0.0f;
  float designedFocus = 0.0f;
  bool holdActive = false;
  uint32_t noiseState = 777;
};

} // namespace reference
