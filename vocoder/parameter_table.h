// SPDX-License-Identifier: MIT
// The vocoder's 21 parameters, in declaration order (the order gives the index).
#pragma once

#include <cstdint>
#include <string_view>

#include "framework/parameter_descriptor.h"

namespace cobaltmouth {

enum ParamIndex : int {
  kOut,
  kBus,
  kMic,
  kMicGain,
  kBands,
  kFormant,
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
  kLow,
  kLoMid,
  kHiMid,
  kHigh,
  kParamCount
};

inline constexpr std::string_view kBusChoices[] = {"Bus 1", "Bus 2", "Bus 3", "Bus 4"};
inline constexpr std::string_view kMicChoices[] = {"Left", "Right", "Sum"};
inline constexpr std::string_view kBandChoices[] = {"8", "12", "16"};
inline constexpr std::string_view kSourceChoices[] = {"Synth", "Mix", "Noise"};

using K = tov::ParamKind;
// clang-format off
inline constexpr tov::ParamSpec kParamTable[kParamCount] = {
  // id         name           unit  kind       min    max   default log    dec choices
  {"out",     "Output",      "dB", K::Float,  -24,   12,     0, false, 1},
  {"bus",     "Carrier Bus", "",   K::Choice,   0,    3,     0, false, 2, kBusChoices},
  {"mic",     "Mic Input",   "",   K::Choice,   0,    2,     2, false, 2, kMicChoices},
  {"micgain", "Mic Gain",    "dB", K::Float,    0,   36,    12, false, 1},
  {"bands",   "Bands",       "",   K::Choice,   0,    2,     2, false, 2, kBandChoices},
  {"formant", "Formant",     "st", K::Float,  -12,   12,     0, false, 1},
  {"hold",    "Hold",        "",   K::Bool,     0,    1,     0, false, 2},
  {"focus",   "Focus",       "%",  K::Float,    0,  100,    50, false, 0},
  {"attack",  "Attack",      "ms", K::Float,  0.5,  100,     4, true,  1},
  {"release", "Release",     "ms", K::Float,    5,  800,    60, true,  0},
  {"gate",    "Gate",        "dB", K::Float,  -80,  -20,   -60, false, 0},
  {"cons",    "Consonants",  "%",  K::Float,    0,  100,    50, false, 0},
  {"source",  "Source",      "",   K::Choice,   0,    2,     0, false, 2, kSourceChoices},
  {"carrier", "Carrier",     "dB", K::Float,  -12,   12,     0, false, 1},
  {"dry",     "Dry Mic",     "%",  K::Float,    0,  100,     0, false, 0},
  {"drive",   "Drive",       "%",  K::Float,    0,  100,    15, false, 0},
  {"width",   "Width",       "%",  K::Float,    0,  100,   100, false, 0},
  {"low",     "Low Bands",   "dB", K::Float,  -12,   12,     0, false, 1},
  {"lomid",   "Lo-Mid",      "dB", K::Float,  -12,   12,     0, false, 1},
  {"himid",   "Hi-Mid",      "dB", K::Float,  -12,   12,     0, false, 1},
  {"high",    "High Bands",  "dB", K::Float,  -12,   12,     0, false, 1},
};
// clang-format on
static_assert(tov::parameterTableIsSound(kParamTable));

} // namespace cobaltmouth
