// SPDX-License-Identifier: MIT
// The vocoder's 21 parameters, in declaration order (the order gives the index).
#pragma once

#include <cstdint>
#include <string_view>

#include "framework/parameter_descriptor.h"
#include "link/link_layout.h"

namespace cobaltmouth {

// Fixes each parameter's index, range, default and choice texts. The enum and the rows of
// kParamTable must keep the same order: the plug-in registers the rows in sequence, render reads
// the values back by index, and deriveSettings picks them out by these names. The factory
// programs' rows follow that order too and are checked against the ranges at compile time.
enum ParamIndex : int {
  kOut,
  kBus,
  kMic,
  kMicGain,
  // A change of this, kFormant or kFocus makes VocoderEngine::follow redesign the filters; the
  // other parameters leave the design alone.
  kBands,
  kFormant,
  // deriveSettings counts a plain value of 0.5 or more as on.
  kHold,
  kFocus,
  kAttack,
  kRelease,
  kGate,
  kCons,
  kSource,
  kCarrier,
  kDry,
  kDrive,
  kWidth,
  // This and the next three are gains for a quarter of the active bands each, lowest first: 2
  // bands each with 8, 4 each with 16.
  kLow,
  kLoMid,
  kHiMid,
  kHigh,
  // Sizes kParamTable, the rows of the factory programs and the array handed to deriveSettings, so
  // a new parameter needs its row at the same place in both tables.
  kParamCount
};

using audiolink::kBusChoices;
// The position is the value: the index reaches the kernel as micSelect, so reordering the texts
// would mislabel the channels.
inline constexpr std::string_view kMicChoices[] = {"Left", "Right", "Sum"};
// Only labels: bandCountOf turns the index into the count, so the two must change together.
inline constexpr std::string_view kBandChoices[] = {"8", "12", "16"};
// Passed on by index as the frame's source.
inline constexpr std::string_view kSourceChoices[] = {"Synth", "Mix", "Noise"};

using K = tov::ParamKind;
// clang-format off
inline constexpr tov::ParamSpec kParamTable[kParamCount] = {
  // id         name           unit  kind       min    max   default log    dec comment, choices
  {"out",     "Output",      "dB", K::Float,  -24,   12,     0, false, 1, "Output level after the drive stage"},
  tov::routing({"bus",     "Carrier Bus", "",   K::Choice,   0,    3,     0, false, 2, "Link bus the carrier is read from", kBusChoices}),
  {"mic",     "Mic Input",   "",   K::Choice,   0,    2,     2, false, 2, "Input channel that carries the microphone: left, right or the mean of both", kMicChoices},
  {"micgain", "Mic Gain",    "dB", K::Float,    0,   36,    12, false, 1, "Microphone gain before all analysis"},
  {"bands",   "Bands",       "",   K::Choice,   0,    2,     2, false, 2, "Number of vocoder bands", kBandChoices},
  {"formant", "Formant",     "st", K::Float,  -12,   12,     0, false, 1, "Shift of the carrier bands against the microphone bands"},
  {"hold",    "Hold",        "",   K::Bool,     0,    1,     0, false, 2, "Freezes the band levels while on"},
  {"focus",   "Focus",       "%",  K::Float,    0,  100,    50, false, 0, "Band sharpness: higher values narrow the filters"},
  {"attack",  "Attack",      "ms", K::Float,  0.5,  100,     4, true,  1, "How fast the band levels follow a rising microphone"},
  {"release", "Release",     "ms", K::Float,    5,  800,    60, true,  0, "How fast the band levels follow a falling microphone"},
  {"gate",    "Gate",        "dB", K::Float,  -80,  -20,   -60, false, 0, "Microphone level below which the vocoded sound fades out"},
  {"cons",    "Consonants",  "%",  K::Float,    0,  100,    50, false, 0, "Level of the noise that carries the consonants"},
  {"source",  "Source",      "",   K::Choice,   0,    2,     0, false, 2, "Carrier: the bus audio, the bus audio blended with noise, or noise alone", kSourceChoices},
  {"carrier", "Carrier",     "dB", K::Float,  -12,   12,     0, false, 1, "Carrier gain"},
  {"dry",     "Dry Mic",     "%",  K::Float,    0,  100,     0, false, 0, "Amount of the microphone added to the output"},
  {"drive",   "Drive",       "%",  K::Float,    0,  100,    15, false, 0, "Saturation amount"},
  {"width",   "Width",       "%",  K::Float,    0,  100,   100, false, 0, "Stereo width of the output: 0 mono, 100 unchanged"},
  {"low",     "Low Bands",   "dB", K::Float,  -12,   12,     0, false, 1, "Level of the lowest quarter of the bands"},
  {"lomid",   "Lo-Mid",      "dB", K::Float,  -12,   12,     0, false, 1, "Level of the second quarter of the bands"},
  {"himid",   "Hi-Mid",      "dB", K::Float,  -12,   12,     0, false, 1, "Level of the third quarter of the bands"},
  {"high",    "High Bands",  "dB", K::Float,  -12,   12,     0, false, 1, "Level of the highest quarter of the bands"},
};
// clang-format on
static_assert(tov::parameterTableIsSound(kParamTable));

} // namespace cobaltmouth
