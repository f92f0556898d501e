// SPDX-License-Identifier: MIT
// The carrier's factory programs: plain values by parameter (rows) and program (columns).
#pragma once

#include "carrier/parameter_table.h"

namespace cobaltmouth::carrier {

inline constexpr int kProgramCount = 8;

inline constexpr const char *kProgramNames[kProgramCount] = {
    "Saw Choir",   "Square Robot", "Stack Pad",  "Bright Saw",
    "Hollow Reed", "Breathy Saw",  "Glide Lead", "Wide Stack"};

// clang-format off
inline constexpr float kProgramValues[kParamCount][kProgramCount] = {
  //                 Choir Robot  Pad Bright Reed Breath Glide Wide
  /* bus         */ {   0,    0,    0,    0,    0,    0,    0,    0},
  /* output      */ {   0,    0,    0,    0,    0,    0,    0,    0},
  /* level       */ {   0,    0,   -2,    0,   -1,    0,    0,   -3},
  /* wave        */ {   0,    1,    2,    0,    1,    0,    0,    2},
  /* pw          */ {  50,   50,   50,   50,   25,   50,   50,   50},
  /* detune      */ {  15,   15,   12,   15,   15,   15,   15,   30},
  /* noise       */ {   4,    0,    2,    0,    3,   18,    0,    4},
  /* attack      */ {  20,    2,  250,    2,   15,   30,    5,  400},
  /* decay       */ { 800,  200, 1500,  300,  600,  800,  400, 2000},
  /* sustain     */ {  85,  100,   90,   70,   80,   85,   90,   90},
  /* release     */ { 300,   60,  900,  150,  250,  350,  200, 1200},
  /* glide       */ {   0,    0,    0,    0,    0,    0,  120,    0},
  /* bendrange   */ {   2,    2,    2,    2,    2,    2,   12,    2},
  /* mpe         */ {   0,    0,    0,    0,    0,    0,    0,    0},
  /* mpezone     */ {   0,    0,    0,    0,    0,    0,    0,    0},
  /* mpechannels */ {  15,   15,   15,   15,   15,   15,   15,   15},
  /* mpebend     */ {  48,   48,   48,   48,   48,   48,   48,   48},
  /* keepbus     */ {   0,    0,    0,    0,    0,    0,    0,    0},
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
