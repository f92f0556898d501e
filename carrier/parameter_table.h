// Cobaltmouth Carrier's parameters, in declaration order (the order gives the index).
#pragma once

#include <cstdint>

#include "framework/parameter_descriptor.h"

namespace cobaltmouth::carrier {

enum ParamIndex : int {
  kBus,
  kOutput,
  kLevel,
  kWave,
  kPulseWidth,
  kDetune,
  kNoise,
  kAttack,
  kDecay,
  kSustain,
  kRelease,
  kGlide,
  kBendRange,
  kMpe,
  kMpeZone,
  kMpeChannels,
  kMpeBendRange,
  kKeepBus,
  kParamCount
};

enum OutputMode : int { kPass, kMute };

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
  // Bit 0: held back from programs and state loads while MPE is on; bit 1: while
  // "Keep Bus" is on.
  uint8_t lockBits;
};

inline constexpr const char *kBusChoices[] = {"Bus 1", "Bus 2", "Bus 3", "Bus 4"};
inline constexpr const char *kOutputChoices[] = {"Pass", "Mute"};
inline constexpr const char *kWaveChoices[] = {"Saw", "Square", "Stack"};
inline constexpr const char *kZoneChoices[] = {"Lower", "Upper"};

using K = tov::ParamKind;
// clang-format off
inline constexpr ParamRow kParamTable[kParamCount] = {
  // id             name            unit  kind       min   max  default log   dec choices      lock
  {"bus",         "Bus",          "",   K::Choice,   0,    3,     0, false, 2, kBusChoices, 4,    2},
  {"output",      "Output",       "",   K::Choice,   0,    1,     0, false, 2, kOutputChoices, 2, 2},
  {"level",       "Level",        "dB", K::Float,  -24,   12,     0, false, 1, nullptr, 0,        0},
  {"wave",        "Wave",         "",   K::Choice,   0,    2,     0, false, 2, kWaveChoices, 3,   0},
  {"pw",          "Pulse Width",  "%",  K::Float,    5,   95,    50, false, 0, nullptr, 0,        0},
  {"detune",      "Detune",       "ct", K::Float,    0,   50,    15, false, 1, nullptr, 0,        0},
  {"noise",       "Noise",        "%",  K::Float,    0,  100,     0, false, 0, nullptr, 0,        0},
  {"attack",      "Attack",       "ms", K::Float,    1, 2000,     5, true,  1, nullptr, 0,        0},
  {"decay",       "Decay",        "ms", K::Float,    5, 5000,   400, true,  0, nullptr, 0,        0},
  {"sustain",     "Sustain",      "%",  K::Float,    0,  100,    80, false, 0, nullptr, 0,        0},
  {"release",     "Release",      "ms", K::Float,    5, 5000,   200, true,  0, nullptr, 0,        0},
  {"glide",       "Glide",        "ms", K::Float,    0, 2000,     0, false, 0, nullptr, 0,        0},
  {"bendrange",   "Bend Range",   "st", K::Int,      0,   24,     2, false, 0, nullptr, 0,        0},
  {"mpe",         "MPE",          "",   K::Bool,     0,    1,     0, false, 2, nullptr, 0,        1},
  {"mpezone",     "MPE Zone",     "",   K::Choice,   0,    1,     0, false, 2, kZoneChoices, 2,   1},
  {"mpechannels", "MPE Channels", "",   K::Int,      1,   15,    15, false, 0, nullptr, 0,        1},
  {"mpebend",     "MPE Bend",     "st", K::Int,      0,   96,    48, false, 0, nullptr, 0,        1},
  {"keepbus",     "Keep Bus",     "",   K::Bool,     0,    1,     0, false, 2, nullptr, 0,        2},
};
// clang-format on

} // namespace cobaltmouth::carrier
