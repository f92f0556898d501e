// SPDX-License-Identifier: MIT
// The carrier's factory programs: plain values by parameter (rows) and program (columns).
#pragma once

#include "carrier/parameter_table.h"

namespace cobaltmouth::carrier {

inline constexpr int kProgramCount = 12;

inline constexpr const char *kProgramNames[kProgramCount] = {
    "Saw Choir", "Square Robot", "Stack Pad", "Bright Saw", "Hollow Reed", "Breathy Saw",
    "Glide Lead", "Wide Stack",
    // The follow modes: the carrier sings what the microphone sings, passed on to a vocoder.
    "Robot Follow", "Auto Choir in C", "Fifths", "Harmony Pad"};

// clang-format off
inline constexpr float kProgramValues[kParamCount][kProgramCount] = {
  //                Choir Robot  Pad Bright Reed Breath Glide Wide Robot Choir Fifth HPad
  /* bus         */ {    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0},
  /* output      */ {    0,    0,    0,    0,    0,    0,    0,    0,    2,    2,    2,    2},
  /* level       */ {    0,    0,   -2,    0,   -1,    0,    0,   -3,    0,    0,   -2,   -3},
  /* wave        */ {    0,    1,    2,    0,    1,    0,    0,    2,    1,    2,    0,    2},
  /* pw          */ {   50,   50,   50,   50,   25,   50,   50,   50,   50,   50,   50,   50},
  /* detune      */ {   15,   15,   12,   15,   15,   15,   15,   30,   15,   18,   15,   25},
  /* noise       */ {    4,    0,    2,    0,    3,   18,    0,    4,    0,    4,    2,    4},
  /* attack      */ {   20,    2,  250,    2,   15,   30,    5,  400,    2,   20,   10,  150},
  /* decay       */ {  800,  200, 1500,  300,  600,  800,  400, 2000,  200,  800,  600, 1500},
  /* sustain     */ {   85,  100,   90,   70,   80,   85,   90,   90,  100,   90,   90,   90},
  /* release     */ {  300,   60,  900,  150,  250,  350,  200, 1200,   40,  120,  120,  400},
  /* glide       */ {    0,    0,    0,    0,    0,    0,  120,    0,    0,    0,    0,    0},
  /* bendrange   */ {    2,    2,    2,    2,    2,    2,   12,    2,    2,    2,    2,    2},
  /* mpe         */ {    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0},
  /* mpezone     */ {    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0},
  /* mpechannels */ {   15,   15,   15,   15,   15,   15,   15,   15,   15,   15,   15,   15},
  /* mpebend     */ {   48,   48,   48,   48,   48,   48,   48,   48,   48,   48,   48,   48},
  /* keepbus     */ {    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0},
  /* play        */ {    0,    0,    0,    0,    0,    0,    0,    0,    2,    2,    3,    3},
  /* key         */ {    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0},
  /* scale       */ {    0,    0,    0,    0,    0,    0,    0,    0,    0,    1,    1,    1},
  /* harmony     */ {    2,    2,    2,    2,    2,    2,    2,    2,    2,    2,    1,    2},
  /* retune      */ {   20,   20,   20,   20,   20,   20,   20,   20,    0,   40,   10,   60},
  /* hold        */ {  150,  150,  150,  150,  150,  150,  150,  150,   60,  150,  150,  300},
  /* vibrate     */ {  5.5,  5.5,  5.5,  5.5,  5.5,  5.5,  5.5,  5.5,  5.5,  5.5,  5.5,    5},
  /* vibdepth    */ {    0,    0,    0,    0,    0,    0,    0,    0,    0,   15,    0,   20},
  /* vibdelay    */ {  300,  300,  300,  300,  300,  300,  300,  300,  300,  300,  300,  400},
  /* unison      */ {    1,    1,    1,    1,    1,    1,    1,    1,    1,    3,    1,    2},
  /* spread      */ {   70,   70,   70,   70,   70,   70,   70,   70,   70,   80,   70,   90},
};
// clang-format on

// Every program value is one its parameter can hold.
constexpr bool programValuesFit() {
  for (int i = 0; i < kParamCount; ++i)
    for (int p = 0; p < kProgramCount; ++p)
      if (!tov::valueFits(kParamTable[i], kProgramValues[i][p])) return false;
  return true;
}
static_assert(programValuesFit());

} // namespace cobaltmouth::carrier
