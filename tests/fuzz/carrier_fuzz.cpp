// SPDX-License-Identifier: MIT
// Fuzz target: the carrier's voices under any MIDI and any settings. The first bytes set
// the parameters; the rest are messages of up to three bytes, each followed by a few
// frames of rendering. Every sample stays finite and within what eight voices can reach.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "carrier/cobaltmouth_carrier.h"
#include "carrier/parameter_table.h"
#include "fuzz_checks.h"

using namespace cobaltmouth::carrier;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  CobaltmouthCarrier carrier(nullptr);
  size_t at = 0;
  for (int i = 0; i < kParamCount && at < size; ++i, ++at)
    carrier.writeNormalized(i, static_cast<float>(data[at]) / 255.0f);
  carrier.prepare(64, at < size && (data[at++] & 1) ? 48000.0 : 44100.0);
  float left[64], right[64];
  float *outputs[2] = {left, right};
  tov::MidiMessage message{};
  tov::ProcessBlock block;
  block.outputs = outputs;
  block.numOutputs = 2;
  block.events = &message;
  while (at < size) {
    message.length = 3;
    for (int b = 0; b < 3; ++b) message.data[b] = at < size ? data[at++] : 0;
    message.frameOffset = message.data[2] & 15;
    block.numFrames = 1 + (message.data[1] & 63);
    block.numEvents = 1;
    // The outputs start cleared, as runBlock leaves them; muted, they stay so.
    for (int i = 0; i < 64; ++i) left[i] = right[i] = 0.0f;
    carrier.render(block);
    // Unison spreads the copies of a note across the field, so the channels may differ.
    for (int i = 0; i < block.numFrames; ++i)
      fuzzing::require(std::isfinite(left[i]) && std::isfinite(right[i]) &&
                           std::fabs(left[i]) <= 16.0f && std::fabs(right[i]) <= 16.0f,
                       "a sample beyond eight voices or not a number");
  }
  return 0;
}
