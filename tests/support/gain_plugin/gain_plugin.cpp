// SPDX-License-Identifier: MIT
#include "tests/support/gain_plugin/gain_plugin.h"

#include "framework/four_cc.h"
#include "framework/units.h"

namespace gain_example {

namespace {

// kGain is 0, matching the one parameter the constructor adds.
enum Param : int { kGain };

constexpr tov::ParamSpec kGainSpec{"gain", "Gain", "dB", tov::ParamKind::Float, -60.0f, 12.0f,
                                   0.0f,   false,  1,    "Level of the output"};

} // namespace

GainPlugin::GainPlugin() {
  setIdentity({.name = "Gain Example",
               .vendor = "Tests",
               .uniqueId = tov::fourCC('T', 'g', 'a', 'n'),
               .version = 1000});
  addParameter(kGainSpec);
}

void GainPlugin::render(const tov::ProcessBlock &block) {
  // Read once per call, so every channel and frame of the block gets the same factor; 0 dB gives
  // 1.
  const float gain = tov::dbToGain(plainValue(kGain));
  for (int32_t c = 0; c < block.numOutputs; ++c) {
    // An output without a matching input is filled with silence: with one input and two outputs,
    // channel 1 gets zeros.
    const float *in = c < block.numInputs ? block.inputs[c] : nullptr;
    float *out = block.outputs[c];
    if (out == nullptr) continue;
    for (int32_t k = 0; k < block.numFrames; ++k) out[k] = in != nullptr ? in[k] * gain : 0.0f;
  }
}

} // namespace gain_example
