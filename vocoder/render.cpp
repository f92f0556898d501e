// SPDX-License-Identifier: MIT
// Cobaltmouth::render: one host block through the vocoder. Audio thread only: nothing here
// allocates, locks or throws.
#include <algorithm>
#include <cstdint>

#include "vocoder/cobaltmouth.h"
#include "vocoder/derived_settings.h"
#include "vocoder/vocode_frames.h"

namespace cobaltmouth {

void Cobaltmouth::render(const tov::ProcessBlock &block) {
  // Channels; a null pointer from the host is a missing channel.
  const float *input0 = block.inputs != nullptr && block.numInputs >= 1 ? block.inputs[0] : nullptr;
  const float *input1 = block.inputs != nullptr && block.numInputs >= 2 ? block.inputs[1] : nullptr;
  if (carrierLeft.empty() || (input0 == nullptr && input1 == nullptr)) return;
  FrameChannels channels;
  channels.micLeft = input0 != nullptr ? input0 : input1;
  channels.micRight = input1 != nullptr ? input1 : channels.micLeft;
  channels.outLeft = block.outputs != nullptr && block.numOutputs >= 1 ? block.outputs[0] : nullptr;
  channels.outRight =
      block.outputs != nullptr && block.numOutputs >= 2 ? block.outputs[1] : nullptr;

  // Values are read after the count, so settings derived now are at least as new as it.
  const uint32_t changes = parameterChanges.load(std::memory_order_acquire);
  if (!settingsCurrent || changes != settingsChanges) {
    float plain[kParamCount];
    for (int i = 0; i < kParamCount; ++i) plain[i] = plainValue(i);
    settings = deriveSettings(plain, sampleRate);
    settingsChanges = changes;
    settingsCurrent = true;
  }
  const int bands = settings.frame.bands;

  if (!designCurrent || bands != designedBands || settings.formantSemitones != designedFormant ||
      settings.focusFraction != designedFocus) {
    designBands(bands, settings.formantSemitones, settings.focusFraction);
    designCurrent = true;
    designedBands = bands;
    designedFormant = settings.formantSemitones;
    designedFocus = settings.focusFraction;
  }

  if (settings.frame.hold && !holdActive)
    for (int j = 0; j < bands; ++j) bandState.heldEnv[j] = bandState.bandEnv[j];
  holdActive = settings.frame.hold;

  bool statesFinite = true;
  // A block is vocoded in pieces of one link slot; the reader follows the bus as a stream,
  // so the pieces take its frames in order whatever size the sender's blocks have.
  const bool hostCarrier = block.carrierLeft != nullptr || block.carrierRight != nullptr;
  if (!hostCarrier) linkReader.beginHostBlock(block.numFrames);
  for (int offset = 0; offset < block.numFrames; offset += kCarrierFrames) {
    const int frames = std::min(block.numFrames - offset, kCarrierFrames);
    FrameChannels piece = channels;
    piece.micLeft += offset;
    piece.micRight += offset;
    if (piece.outLeft != nullptr) piece.outLeft += offset;
    if (piece.outRight != nullptr) piece.outRight += offset;
    if (hostCarrier) {
      // The host hands over the carrier: the link is not read.
      const float *left = block.carrierLeft != nullptr ? block.carrierLeft : block.carrierRight;
      const float *right = block.carrierRight != nullptr ? block.carrierRight : block.carrierLeft;
      piece.carrierLeft = left + offset;
      piece.carrierRight = right + offset;
      // The kernel takes its carrier as finite; a host's that is not is repaired in a copy.
      if (!audiolink::allFinite(piece.carrierLeft, frames) ||
          !audiolink::allFinite(piece.carrierRight, frames)) {
        std::copy(piece.carrierLeft, piece.carrierLeft + frames, carrierLeft.begin());
        std::copy(piece.carrierRight, piece.carrierRight + frames, carrierRight.begin());
        audiolink::zeroNonFinite(carrierLeft.data(), frames);
        audiolink::zeroNonFinite(carrierRight.data(), frames);
        piece.carrierLeft = carrierLeft.data();
        piece.carrierRight = carrierRight.data();
      }
    } else {
      const audiolink::ReadTransport transport{block.timeInfoValid, block.playing,
                                               block.samplePosition + offset};
      linkReader.read(settings.bus, carrierLeft.data(), carrierRight.data(), frames, transport);
      piece.carrierLeft = carrierLeft.data();
      piece.carrierRight = carrierRight.data();
    }
    piece.frames = frames;
    if (!vocodeBlock(settings.frame, piece, bandState, micState)) statesFinite = false;
  }

  // Input so large that a filter overflowed must not leave the engine stuck at NaN.
  if (!statesFinite) reset();
}

} // namespace cobaltmouth
