// SPDX-License-Identifier: MIT
// The block record runBlock hands to render, once per host process call.
#pragma once

#include <cstdint>

#include "framework/midi_message.h"

namespace tov {

struct ProcessBlock {
  float *const *inputs = nullptr;
  float *const *outputs = nullptr;
  int32_t numInputs = 0;
  int32_t numOutputs = 0;
  int32_t numFrames = 0;
  const MidiMessage *events = nullptr;
  int32_t numEvents = 0;
  double sampleRate = 44100.0;
  bool timeInfoValid = false;
  bool playing = false;
  bool recording = false;
  bool cycleActive = false;
  bool tempoValid = false;
  bool ppqValid = false;
  double tempo = 120.0;
  double ppqPosition = 0.0;
  double barStartPosition = 0.0;
  double cycleStartPosition = 0.0;
  double cycleEndPosition = 0.0;
  double samplePosition = 0.0;
  int32_t timeSigNumerator = 4;
  int32_t timeSigDenominator = 4;
  // The sidechain the host hands over with the block, for a plug-in that declares one:
  // when either is set, the host chose it as the source; a null one repeats the other.
  const float *sidechainLeft = nullptr;
  const float *sidechainRight = nullptr;
  // The host's sidechain counts only while it sounds: while it is silent the plug-in
  // may take one of its own (the vocoder its link bus).
  bool sidechainWhileSounding = false;
};

} // namespace tov
