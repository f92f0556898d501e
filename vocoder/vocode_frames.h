// The per-frame vocoder loop of one block. The band slots run several at a time in vector
// lanes; the microphone path, the noise and the output stage run once per frame. Everything
// here runs on the audio thread and allocates nothing.
#pragma once

#include <cstdint>

#include "vocoder/band_filter_bank.h"
#include "vocoder/biquad.h"

namespace cobaltmouth {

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

// Runs the frames of one block through band slots 0 .. bands-1 of `bank` (states and
// bandEnv are updated; heldEnv is used while Hold is on) and through `mic`.
using VocodeBlock = void (*)(const FrameSettings &settings, const FrameChannels &channels,
                             BandFilterBank &bank, float *bandEnv, const float *heldEnv,
                             const float *bandWeight, int bands, MicState &mic);

namespace portable {
// Four lanes with SSE2 or NEON, one where the target has no vector unit.
void vocodeBlock(const FrameSettings &settings, const FrameChannels &channels, BandFilterBank &bank,
                 float *bandEnv, const float *heldEnv, const float *bandWeight, int bands,
                 MicState &mic);
} // namespace portable

#if defined(__x86_64__)
namespace avx2 {
// Eight lanes; only for processors with AVX2.
void vocodeBlock(const FrameSettings &settings, const FrameChannels &channels, BandFilterBank &bank,
                 float *bandEnv, const float *heldEnv, const float *bandWeight, int bands,
                 MicState &mic);
} // namespace avx2
#endif

// The fastest kernel this processor runs.
VocodeBlock fastestVocodeBlock();

} // namespace cobaltmouth
