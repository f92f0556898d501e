// SPDX-License-Identifier: MIT
// What every fuzz target asserts besides surviving: a broken property stops the run the
// way a crash does, so libFuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "framework/plugin.h"

namespace fuzzing {

inline void require(bool holds, const char *what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz property broken: %s\n", what);
  std::abort();
}

// Every value cell holds a number in [0, 1].
inline void requireCellsInRange(const tov::Plugin &plugin) {
  for (int i = 0; i < plugin.parameterCount(); ++i) {
    const float v = plugin.normalizedValue(i);
    require(v >= 0.0f && v <= 1.0f, "a value cell left [0, 1] or holds NaN");
  }
}

} // namespace fuzzing
