// Cobaltmouth::render: one host block through the vocoder. Audio thread only: nothing here
// allocates, locks or throws.
#include <algorithm>
#include <cmath>

#include "framework/value_math.h"
#include "vocoder/cobaltmouth.h"
#include "vocoder/parameter_table.h"
#include "vocoder/vocode_frames.h"

namespace cobaltmouth {

namespace {

float dbToGain(float db) { return std::pow(10.0f, db / 20.0f); }

int bandCountOf(float choiceIndex) {
  const int index = tov::roundToInt(choiceIndex);
  return index == 0 ? 8 : index == 1 ? 12 : 16;
}

} // namespace

bool Cobaltmouth::runningStateIsFinite() const {
  // A NaN or an infinity anywhere turns the sum of every value times zero into NaN.
  float probe = 0.0f;
  const auto add = [&probe](float v) { probe += v * 0.0f; };
  for (const auto &bank : bandFilters.banks)
    for (const Biquad &section : bank) {
      add(section.z1);
      add(section.z2);
    }
  for (int s = 0; s < 2; ++s) {
    add(detectorHighPass[s].z1 + detectorHighPass[s].z2);
    add(hissHighPass[s].z1 + hissHighPass[s].z2);
  }
  for (int j = 0; j < kMaxBands; ++j) add(bandEnv[j] + heldEnv[j]);
  add(sibilanceEnv + levelEnv + gateGain);
  return probe == 0.0f;
}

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

  float p[kParamCount];
  for (int i = 0; i < kParamCount; ++i) p[i] = plainValue(i);

  const int bands = bandCountOf(p[kBands]);
  const float focusFraction = p[kFocus] * 0.01f;
  if (!designCurrent || bands != designedBands || p[kFormant] != designedFormant ||
      focusFraction != designedFocus) {
    designBands(bands, p[kFormant], focusFraction);
    designCurrent = true;
    designedBands = bands;
    designedFormant = p[kFormant];
    designedFocus = focusFraction;
  }

  const bool hold = p[kHold] >= 0.5f;
  if (hold && !holdActive)
    for (int j = 0; j < bands; ++j) heldEnv[j] = bandEnv[j];
  holdActive = hold;

  FrameSettings settings;
  settings.hold = hold;
  settings.micSelect = tov::roundToInt(p[kMic]);
  settings.micGain = dbToGain(p[kMicGain]);
  settings.attackStep = 1.0f - std::exp(-1.0f / (p[kAttack] * 0.001f * sampleRate));
  settings.releaseStep = 1.0f - std::exp(-1.0f / (p[kRelease] * 0.001f * sampleRate));
  settings.gateThreshold = dbToGain(p[kGate]);
  settings.consAmount = p[kCons] * 0.01f;
  settings.source = tov::roundToInt(p[kSource]);
  settings.carrierGain = dbToGain(p[kCarrier]);
  settings.dryAmount = p[kDry] * 0.01f;
  settings.drive = 1.0f + 0.04f * p[kDrive];
  const float normArg = 0.6f * settings.drive + 0.4f;
  settings.widthAmount = p[kWidth] * 0.01f;
  settings.outScale = dbToGain(p[kOut]) * 0.6f / std::tanh(normArg);
  const float groupGain[4] = {dbToGain(p[kLow]), dbToGain(p[kLoMid]), dbToGain(p[kHiMid]),
                              dbToGain(p[kHigh])};
  float bandWeight[kMaxBands];
  const float weightScale = std::sqrt(8.0f / static_cast<float>(bands)) * 18.0f;
  for (int j = 0; j < bands; ++j) {
    const int group = 4 * j / bands;
    bandWeight[j] = weightScale * groupGain[group < 3 ? group : 3];
  }
  const int bus = tov::roundToInt(p[kBus]) + 1;

  MicState mic;
  mic.detector[0] = detectorHighPass[0];
  mic.detector[1] = detectorHighPass[1];
  mic.hiss[0] = hissHighPass[0];
  mic.hiss[1] = hissHighPass[1];
  mic.sibilanceEnv = sibilanceEnv;
  mic.levelEnv = levelEnv;
  mic.gateGain = gateGain;
  mic.noise = noiseState;

  // A block is vocoded whole, in pieces of one link slot: each piece reads the carrier the
  // sender published for its own position. Pieces are never shorter than a slot except the
  // last, so a sender that split a long block into slots is heard slot by slot.
  for (int offset = 0; offset < block.numFrames; offset += kCarrierFrames) {
    const int frames = std::min(block.numFrames - offset, kCarrierFrames);
    if (!linkReader.read(bus, carrierLeft.data(), carrierRight.data(), frames, block.timeInfoValid,
                         block.playing, block.samplePosition + offset)) {
      std::fill(carrierLeft.begin(), carrierLeft.begin() + frames, 0.0f);
      std::fill(carrierRight.begin(), carrierRight.begin() + frames, 0.0f);
    }
    FrameChannels piece = channels;
    piece.micLeft += offset;
    piece.micRight += offset;
    if (piece.outLeft != nullptr) piece.outLeft += offset;
    if (piece.outRight != nullptr) piece.outRight += offset;
    piece.carrierLeft = carrierLeft.data();
    piece.carrierRight = carrierRight.data();
    piece.frames = frames;
    vocodeBlock(settings, piece, bandFilters, bandEnv, heldEnv, bandWeight, bands, mic);
  }

  detectorHighPass[0] = mic.detector[0];
  detectorHighPass[1] = mic.detector[1];
  hissHighPass[0] = mic.hiss[0];
  hissHighPass[1] = mic.hiss[1];
  sibilanceEnv = mic.sibilanceEnv;
  levelEnv = mic.levelEnv;
  gateGain = mic.gateGain;
  noiseState = mic.noise;

  // Input so large that a filter overflowed must not leave the engine stuck at NaN.
  if (!runningStateIsFinite()) reset();
}

} // namespace cobaltmouth
