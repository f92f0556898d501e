// The vocoder's 21 parameters, in declaration order (the order gives the index).
#pragma once

#include <cstdint>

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

struct ParamRow {
  const char *id;
  const char *name;
  const char *unit;
  tov::ParamKind kind;
  float min;
  float max;
  float defaultValue;
  bool log;
  int32_t decimals;
  const char *const *choices;
  int choiceCount;
};

inline constexpr const char *kBusChoices[] = {"Bus 1", "Bus 2", "Bus 3", "Bus 4"};
inline constexpr const char *kMicChoices[] = {"Left", "Right", "Sum"};
inline constexpr const char *kBandChoices[] = {"8", "12", "16"};
inline constexpr const char *kSourceChoices[] = {"Synth", "Mix", "Noise"};

using K = tov::ParamKind;
// clang-format off
inline constexpr ParamRow kParamTable[kParamCount] = {
  // id         name           unit  kind       min    max   default log    dec choices
  {"out",     "Output",      "dB", K::Float,  -24,   12,     0, false, 1, nullptr, 0},
  {"bus",     "Carrier Bus", "",   K::Choice,   0,    3,     0, false, 2, kBusChoices, 4},
  {"mic",     "Mic Input",   "",   K::Choice,   0,    2,     2, false, 2, kMicChoices, 3},
  {"micgain", "Mic Gain",    "dB", K::Float,    0,   36,    12, false, 1, nullptr, 0},
  {"bands",   "Bands",       "",   K::Choice,   0,    2,     2, false, 2, kBandChoices, 3},
  {"formant", "Formant",     "st", K::Float,  -12,   12,     0, false, 1, nullptr, 0},
  {"hold",    "Hold",        "",   K::Bool,     0,    1,     0, false, 2, nullptr, 0},
  {"focus",   "Focus",       "%",  K::Float,    0,  100,    50, false, 0, nullptr, 0},
  {"attack",  "Attack",      "ms", K::Float,  0.5,  100,     4, true,  1, nullptr, 0},
  {"release", "Release",     "ms", K::Float,    5,  800,    60, true,  0, nullptr, 0},
  {"gate",    "Gate",        "dB", K::Float,  -80,  -20,   -60, false, 0, nullptr, 0},
  {"cons",    "Consonants",  "%",  K::Float,    0,  100,    50, false, 0, nullptr, 0},
  {"source",  "Source",      "",   K::Choice,   0,    2,     0, false, 2, kSourceChoices, 3},
  {"carrier", "Carrier",     "dB", K::Float,  -12,   12,     0, false, 1, nullptr, 0},
  {"dry",     "Dry Mic",     "%",  K::Float,    0,  100,     0, false, 0, nullptr, 0},
  {"drive",   "Drive",       "%",  K::Float,    0,  100,    15, false, 0, nullptr, 0},
  {"width",   "Width",       "%",  K::Float,    0,  100,   100, false, 0, nullptr, 0},
  {"low",     "Low Bands",   "dB", K::Float,  -12,   12,     0, false, 1, nullptr, 0},
  {"lomid",   "Lo-Mid",      "dB", K::Float,  -12,   12,     0, false, 1, nullptr, 0},
  {"himid",   "Hi-Mid",      "dB", K::Float,  -12,   12,     0, false, 1, nullptr, 0},
  {"high",    "High Bands",  "dB", K::Float,  -12,   12,     0, false, 1, nullptr, 0},
};
// clang-format on

} // namespace cobaltmouth
