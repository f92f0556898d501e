// The per-frame vocoder loop. The band slots run several at a time in lanes; the
// microphone path, the noise, the consonants and the output stage run once per frame.
// Everything here runs on the audio thread and allocates nothing.
#pragma once

#include <cstdint>

#include "vocoder/band_filter_bank.h"
#include "vocoder/biquad.h"
#include "vocoder/lanes.h"

namespace cobaltmouth {

inline constexpr int kMaxGroups = kMaxBands / kLaneCount;

// Values derived from the parameters once per block.
struct FrameSettings {
  int micSelect = 2;
  float micGain = 1.0f;
  float gateThreshold = 0.0f;
  int source = 0;
  float carrierGain = 1.0f;
  float consAmount = 0.0f;
  float dryAmount = 0.0f;
  float drive = 1.0f; // k
  float widthAmount = 1.0f;
  float outScale = 1.0f; // outGain · 0.6 / tanh(normArg)
  bool hold = false;
  float attackStep = 1.0f;  // 1 − attackCoef
  float releaseStep = 1.0f; // 1 − releaseCoef
};

// The channels of one block; a null output is not written.
struct FrameChannels {
  const float *micLeft = nullptr;
  const float *micRight = nullptr;
  const float *carrierLeft = nullptr;
  const float *carrierRight = nullptr;
  float *outLeft = nullptr;
  float *outRight = nullptr;
  int frames = 0;
};

// Running state of the microphone detector, followers, gate, consonant noise and noise.
struct MicState {
  Biquad detector[2];
  Biquad hiss[2];
  float sibilanceEnv = 0.0f;
  float levelEnv = 0.0f;
  float gateGain = 0.0f;
  uint32_t noise = 0;
};

// One band-pass section for a group of band slots. Band-pass sections have b1 = 0, so its
// term is left out.
struct SectionLanes {
  Lanes b0, b2, a1, a2, z1, z2;
};

// The designed band slots of a block, grouped into lanes.
struct BandLanes {
  int groups = 0;
  SectionLanes section[kBankCount][kMaxGroups];
  Lanes env[kMaxGroups];
  Lanes weight[kMaxGroups];
  Lanes heldWeighted[kMaxGroups]; // heldEnv · weight, used while Hold is on
};

// Gathers slots 0 .. bands-1 (a multiple of the lane count) of the bank and the envelopes.
void loadBandLanes(BandLanes &lanes, const BandFilterBank &bank, const float *bandEnv,
                   const float *heldEnv, const float *bandWeight, int bands);
// Writes the section states and envelopes back; the coefficients are unchanged.
void storeBandLanes(const BandLanes &lanes, BandFilterBank &bank, float *bandEnv);

void vocodeFrames(const FrameSettings &settings, const FrameChannels &channels, BandLanes &bands,
                  MicState &mic);

} // namespace cobaltmouth
