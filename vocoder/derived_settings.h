// SPDX-License-Identifier: MIT
// Everything a block derives from the parameters' plain values and the sample rate: a pure
// function, so render can keep its result until a parameter or the rate changes.
#pragma once

#include "vocoder/parameter_table.h"
#include "vocoder/vocode_frames.h"

namespace cobaltmouth {

struct BlockSettings {
  FrameSettings frame;
  int bus = 1; // 1 to 4
  // What the filter design takes besides the band count.
  float formantSemitones = 0.0f;
  float focusFraction = 0.5f;
};

// plain: the 21 plain parameter values, in declaration order.
BlockSettings deriveSettings(const float (&plain)[kParamCount], float sampleRate);

} // namespace cobaltmouth
