// SPDX-License-Identifier: MIT
// The engine's running state, held in the form the frame kernels work on: the band slots
// (their sections and envelopes) and the microphone path (detector, followers, gate,
// consonant noise and noise generator).
#pragma once

#include <cstdint>

#include "vocoder/band_filter_bank.h"
#include "vocoder/biquad.h"

namespace cobaltmouth {

struct BandState {
  BandFilterBank bandFilters;
  alignas(32) float bandEnv[kMaxBands] = {};
  alignas(32) float heldEnv[kMaxBands] = {}; // envelopes frozen by Hold
};

// The largest magnitudes a kernel has seen, for the meters: the microphone input (a NaN
// counts as nothing), the carrier and the output. A kernel only raises them.
struct SignalPeaks {
  float input = 0.0f;
  float carrier = 0.0f;
  float output = 0.0f;
};

struct MicState {
  Biquad detectorHighPass[2]; // 5 kHz high-pass pair on the microphone
  Biquad hissHighPass[2];     // 5.5 kHz high-pass pair on the consonant noise
  float sibilanceEnv = 0.0f;
  float levelEnv = 0.0f;
  float gateGain = 0.0f;
  uint32_t noiseState = 777;
};

} // namespace cobaltmouth
