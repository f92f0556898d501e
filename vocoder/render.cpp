// Cobaltmouth::render: one host block through the vocoder. Audio thread only: nothing here
// allocates, locks or throws.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "vocoder/cobaltmouth.h"
#include "vocoder/derived_settings.h"
#include "vocoder/vocode_frames.h"

namespace cobaltmouth {

namespace {

// 1 when the float with these bits is an infinity or NaN (all exponent bits set).
inline uint32_t notFinite(float v) {
  return (std::bit_cast<uint32_t>(v) & 0x7F800000u) == 0x7F800000u;
}

// Whether every running state that the block could move is finite: the sections and
// envelopes of the slots that ran, and the microphone path.
bool runningStateIsFinite(const BandState &bands, const MicState &mic, int count) {
  uint32_t bad = 0;
  for (const SectionBank &bank : bands.bandFilters.banks)
    for (int j = 0; j < count; ++j) bad |= notFinite(bank.z1[j]) | notFinite(bank.z2[j]);
  for (int j = 0; j < count; ++j) bad |= notFinite(bands.bandEnv[j]);
  for (int s = 0; s < 2; ++s)
    bad |= notFinite(mic.detectorHighPass[s].z1) | notFinite(mic.detectorHighPass[s].z2) |
           notFinite(mic.hissHighPass[s].z1) | notFinite(mic.hissHighPass[s].z2);
  bad |= notFinite(mic.sibilanceEnv) | notFinite(mic.levelEnv) | notFinite(mic.gateGain);
  return bad == 0;
}

} // namespace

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

  // A block is vocoded whole, in pieces of one link slot: each piece reads the carrier the
  // sender published for its own position. Pieces are never shorter than a slot except the
  // last, so a sender that split a long block into slots is heard slot by slot.
  for (int offset = 0; offset < block.numFrames; offset += kCarrierFrames) {
    const int frames = std::min(block.numFrames - offset, kCarrierFrames);
    FrameChannels piece = channels;
    piece.micLeft += offset;
    piece.micRight += offset;
    if (piece.outLeft != nullptr) piece.outLeft += offset;
    if (piece.outRight != nullptr) piece.outRight += offset;
    if (block.carrierLeft != nullptr || block.carrierRight != nullptr) {
      // The host hands over the carrier: the link is not read.
      const float *left = block.carrierLeft != nullptr ? block.carrierLeft : block.carrierRight;
      const float *right = block.carrierRight != nullptr ? block.carrierRight : block.carrierLeft;
      piece.carrierLeft = left + offset;
      piece.carrierRight = right + offset;
    } else {
      if (!linkReader.read(settings.bus, carrierLeft.data(), carrierRight.data(), frames,
                           block.timeInfoValid, block.playing, block.samplePosition + offset)) {
        std::fill(carrierLeft.begin(), carrierLeft.begin() + frames, 0.0f);
        std::fill(carrierRight.begin(), carrierRight.begin() + frames, 0.0f);
      }
      piece.carrierLeft = carrierLeft.data();
      piece.carrierRight = carrierRight.data();
    }
    piece.frames = frames;
    vocodeBlock(settings.frame, piece, bandState, micState);
  }

  // Input so large that a filter overflowed must not leave the engine stuck at NaN.
  if (!runningStateIsFinite(bandState, micState, bands)) reset();
}

} // namespace cobaltmouth
