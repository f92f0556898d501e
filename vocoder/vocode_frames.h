// SPDX-License-Identifier: MIT
// The per-frame vocoder loop of one block. The band slots run several at a time in vector
// lanes; the microphone path, the noise and the output stage run once per frame. Everything
// here runs on the audio thread and allocates nothing.
#pragma once

#include <cstdint>

#include "vocoder/engine_state.h"

namespace cobaltmouth {

// Values the frames of a block run with, derived from the parameters (derived_settings.h).
struct FrameSettings {
  int bands = 16; // band slots 0 .. bands-1 run
  bool hold = false;
  int micSelect = 2;
  float micGain = 1.0f;
  float gateThreshold = 0.0f;
  int source = 0;
  float carrierGain = 1.0f;
  float consAmount = 0.0f;
  float dryAmount = 0.0f;
  float drive = 1.0f; // k
  float widthAmount = 1.0f;
  float outScale = 1.0f;    // outGain · 0.6 / tanh(normArg)
  float attackStep = 1.0f;  // 1 − attackCoef
  float releaseStep = 1.0f; // 1 − releaseCoef
  alignas(32) float bandWeight[kMaxBands] = {};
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

// Runs the frames of one block through band slots 0 .. settings.bands-1 (their states and
// envelopes move on; the held envelopes stand in while Hold is on) and the microphone path,
// raising `peaks` to the block's input, carrier and output. Returns whether every running
// state it leaves is finite.
using VocodeBlock = bool (*)(const FrameSettings &settings, const FrameChannels &channels,
                             BandState &bands, MicState &mic, SignalPeaks &peaks);

namespace portable {
// Four lanes with SSE2 or AArch64's NEON, one where the target has no vector unit (the
// 32-bit ARM baseline).
bool vocodeBlock(const FrameSettings &settings, const FrameChannels &channels, BandState &bands,
                 MicState &mic, SignalPeaks &peaks);
} // namespace portable

#if defined(__x86_64__)
namespace avx2 {
// Eight lanes; only for processors with AVX2.
bool vocodeBlock(const FrameSettings &settings, const FrameChannels &channels, BandState &bands,
                 MicState &mic, SignalPeaks &peaks);
} // namespace avx2
#endif

#if defined(__arm__) && !defined(__aarch64__)
namespace neon {
// Four lanes; only for processors with NEON.
bool vocodeBlock(const FrameSettings &settings, const FrameChannels &channels, BandState &bands,
                 MicState &mic, SignalPeaks &peaks);
} // namespace neon
#endif

// The fastest kernel this processor runs.
VocodeBlock fastestVocodeBlock();

} // namespace cobaltmouth
