// SPDX-License-Identifier: MIT
// The ten factory programs: plain values by parameter (rows) and program (columns).
#pragma once

#include "vocoder/parameter_table.h"

namespace cobaltmouth {

inline constexpr int kProgramCount = 10;

inline constexpr const char *kProgramNames[kProgramCount] = {
    "Robot", "Daft Robot", "Choir", "Whisper",  "Mix Voice",
    "Giant", "Chipmunk",   "Alien", "Hold Pad", "Clear Talk"};

// clang-format off
inline constexpr float kProgramValues[kParamCount][kProgramCount] = {
  //             Robot Daft Choir Whis  Mix  Giant Chip Alien Hold Clear
  /* out     */ {   0,   0,   0,   0,   0,   0,   0,   0,   0,   0},
  /* bus     */ {   0,   0,   0,   0,   0,   0,   0,   0,   0,   0},
  /* mic     */ {   2,   2,   2,   2,   2,   2,   2,   2,   2,   2},
  /* micgain */ {  12,  14,  12,  12,  12,  12,  12,  12,  12,  12},
  /* bands   */ {   2,   2,   2,   1,   2,   1,   1,   0,   2,   2},
  /* formant */ {   0,   0,   0,   0,   0,  -7,   7,   3,   0,   0},
  /* hold    */ {   0,   0,   0,   0,   0,   0,   0,   0,   0,   0},
  /* focus   */ {  55,  65,  40,  45,  50,  45,  50,  75,  50,  35},
  /* attack  */ {   3,   2,   8,   3,   4,   5,   3,   2,  10,   3},
  /* release */ {  45,  35, 120,  60,  70,  80,  50,  30, 200,  40},
  /* gate    */ { -60, -58, -62, -60, -60, -60, -60, -55, -60, -62},
  /* cons    */ {  45,  55,  30,  70,  50,  40,  45,  30,  30,  65},
  /* source  */ {   0,   0,   0,   2,   1,   0,   0,   0,   0,   0},
  /* carrier */ {   0,   0,   0,   0,   0,   2,   0,   0,   0,   1},
  /* dry     */ {   0,   0,   0,   0,  10,   0,   0,   0,   0,  12},
  /* drive   */ {  20,  25,  10,   5,  15,  25,  15,  30,  10,  10},
  /* width   */ { 100,  60, 100, 100, 100, 100, 100, 100, 100, 100},
  /* low     */ {   0,   0,   0,   0,   0,   3,  -3,   0,   0,   0},
  /* lomid   */ {   0,   1,   0,   0,   0,   1,   0,   3,   0,   0},
  /* himid   */ {   1,   2,   0,   1,   0,  -2,   2,   3,   0,   2},
  /* high    */ {   2,   3,   0,   3,   0,  -4,   4,  -3,   0,   4},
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

} // namespace cobaltmouth
