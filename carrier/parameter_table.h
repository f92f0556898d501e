// SPDX-License-Identifier: MIT
// Cobaltmouth Carrier's parameters, in declaration order (the order gives the index).
#pragma once

#include <cstdint>
#include <string_view>

#include "carrier/harmony.h"
#include "carrier/scales.h"
#include "framework/parameter_descriptor.h"
#include "link/link_layout.h"

namespace cobaltmouth::carrier {

// Gives each parameter of the instrument its index and sets out, in tables running in the same
// order, its range, its default and when a load may not change it. An enumerator is the row number
// in both kParamTable and kLockBits, so kLevel is 2 and reads the "level" row and the third lock
// entry. A parameter that is added or moved must therefore change place in all three together. For
// a choice parameter the value is a position in its list of names, so the row's maximum is the
// list's length less one.
enum ParamIndex : int {
  // Bus, Output and Keep Bus are the rows wrapped in tov::routing, and the same three carry lock
  // bit 1.
  kBus,
  kOutput,
  kLevel,
  kWave,
  kPulseWidth,
  kDetune,
  kNoise,
  // Attack, Decay and Release have the log flag set, which needs a minimum above zero; Sustain,
  // between them, starts at 0 and stays linear.
  kAttack,
  kDecay,
  kSustain,
  kRelease,
  kGlide,
  kBendRange,
  // The four MPE rows carry lock bit 0, this switch included: once MPE is on, loading a program
  // leaves the switch and its zone settings as they are. Bend Range just above has no lock and
  // still follows the program.
  kMpe,
  kMpeZone,
  kMpeChannels,
  kMpeBendRange,
  // Locks itself as well as Bus and Output; otherwise a loaded program could turn the switch off
  // and free the other two for the next load.
  kKeepBus,
  kPlay,
  kKey,
  kScale,
  kHarmony,
  kRetune,
  kHold,
  kVibratoRate,
  kVibratoDepth,
  kVibratoDelay,
  kUnison,
  kSpread,
  // Being last, it equals the number of parameters, 29 here, and sizes both tables. An extra row
  // fails to compile, but a missing lock entry is silently filled with 0, meaning never held back.
  kParamCount
};

// The values are positions in kOutputChoices, so kMicThrough is 2, the maximum of the "output"
// row; reorder the two together.
enum OutputMode : int { kPass, kMute, kMicThrough };

using audiolink::kBusChoices;
inline constexpr std::string_view kOutputChoices[] = {"Pass", "Mute", "Mic Through"};
// Position 0, Keys, is the default, so following the audio input has to be chosen.
inline constexpr std::string_view kPlayChoices[] = {"Keys", "Follow", "Follow Scale", "Harmony"};
// Pulse Width concerns position 1 and Detune position 2, as their rows describe.
inline constexpr std::string_view kWaveChoices[] = {"Saw", "Square", "Stack"};
inline constexpr std::string_view kZoneChoices[] = {"Lower", "Upper"};

using K = tov::ParamKind;
// clang-format off
inline constexpr tov::ParamSpec kParamTable[kParamCount] = {
  // id             name            unit  kind       min   max  default log   dec comment, choices
  tov::routing({"bus",         "Bus",          "",   K::Choice,   0,    3,     0, false, 2, "Link bus the instrument publishes on", kBusChoices}),
  tov::routing({"output",      "Output",       "",   K::Choice,   0,    2,     0, false, 2, "Whether the instrument's own output passes its sound, is muted, or passes the microphone", kOutputChoices}),
  {"level",       "Level",        "dB", K::Float,  -24,   12,     0, false, 1, "Output level"},
  {"wave",        "Wave",         "",   K::Choice,   0,    2,     0, false, 2, "Oscillator waveform", kWaveChoices},
  {"pw",          "Pulse Width",  "%",  K::Float,    5,   95,    50, false, 0, "Pulse width of the square wave"},
  {"detune",      "Detune",       "ct", K::Float,    0,   50,    15, false, 1, "Spread of the five saws of the Stack wave"},
  {"noise",       "Noise",        "%",  K::Float,    0,  100,     0, false, 0, "Share of noise in each voice's tone"},
  {"attack",      "Attack",       "ms", K::Float,    1, 2000,     5, true,  1, "Envelope attack time"},
  {"decay",       "Decay",        "ms", K::Float,    5, 5000,   400, true,  0, "Envelope decay time"},
  {"sustain",     "Sustain",      "%",  K::Float,    0,  100,    80, false, 0, "Envelope sustain level"},
  {"release",     "Release",      "ms", K::Float,    5, 5000,   200, true,  0, "Envelope release time"},
  {"glide",       "Glide",        "ms", K::Float,    0, 2000,     0, false, 0, "Time a voice takes to glide to a new note"},
  {"bendrange",   "Bend Range",   "st", K::Int,      0,   24,     2, false, 0, "Pitch bend range"},
  {"mpe",         "MPE",          "",   K::Bool,     0,    1,     0, false, 2, "Takes MPE input: per-note pitch bend on the zone's member channels"},
  {"mpezone",     "MPE Zone",     "",   K::Choice,   0,    1,     0, false, 2, "The MPE zone played: lower or upper", kZoneChoices},
  {"mpechannels", "MPE Channels", "",   K::Int,      1,   15,    15, false, 0, "Number of member channels in the MPE zone"},
  {"mpebend",     "MPE Bend",     "st", K::Int,      0,   96,    48, false, 0, "Pitch bend range of the member channels"},
  tov::routing({"keepbus",     "Keep Bus",     "",   K::Bool,     0,    1,     0, false, 2, "Keeps Bus and Output when a program or state is loaded"}),
  {"play",        "Play",         "",   K::Choice,   0,    3,     0, false, 2, "What the voices play: MIDI keys, or the pitch followed on the audio input, snapped to a scale or harmonized", kPlayChoices},
  {"key",         "Key",          "",   K::Choice,   0,   11,     0, false, 2, "Key the followed pitch is snapped to", kKeyChoices},
  {"scale",       "Scale",        "",   K::Choice,   0,    7,     0, false, 2, "Scale the followed pitch is snapped to", kScaleChoices},
  {"harmony",     "Harmony",      "",   K::Choice,   0,    4,     2, false, 2, "Intervals added to the followed pitch while no chord is held", kHarmonyChoices},
  {"retune",      "Retune",       "ms", K::Float,    0,  200,    20, false, 0, "Time the followed pitch takes to move to a new note"},
  {"hold",        "Hold",         "ms", K::Float,    0, 1000,   150, false, 0, "Time the last pitch is held through unvoiced sounds before it fades"},
  {"vibrate",     "Vibrato Rate", "Hz", K::Float,  0.5,   10,   5.5, false, 1, "Vibrato rate"},
  {"vibdepth",    "Vibrato Depth","ct", K::Float,    0,  100,     0, false, 0, "Vibrato depth"},
  {"vibdelay",    "Vibrato Delay","ms", K::Float,    0, 2000,   300, false, 0, "Time from a note's start to its vibrato"},
  {"unison",      "Unison",       "",   K::Int,      1,    4,     1, false, 0, "Detuned copies of every note"},
  {"spread",      "Spread",       "%",  K::Float,    0,  100,    70, false, 0, "How far the copies spread across the stereo field"},
};

// Per parameter, in the same order. Bit 0: held back from programs and state loads while
// MPE is on; bit 1: while "Keep Bus" is on.
inline constexpr uint8_t kLockBits[kParamCount] = {
  2, 2,                  // bus, output
  0, 0, 0, 0, 0,         // level, wave, pw, detune, noise
  0, 0, 0, 0, 0, 0,      // attack, decay, sustain, release, glide, bendrange
  1, 1, 1, 1,            // mpe, mpezone, mpechannels, mpebend
  2,                     // keepbus
  0, 0, 0, 0, 0, 0,      // play, key, scale, harmony, retune, hold
  0, 0, 0,               // vibrate, vibdepth, vibdelay
  0, 0,                  // unison, spread
};
// clang-format on
static_assert(tov::parameterTableIsSound(kParamTable));

} // namespace cobaltmouth::carrier
