// SPDX-License-Identifier: MIT
// Conversions from the units parameters are shown in (dB, %, ms, semitones) to the values
// the code computes with. Each is written once, so every caller rounds the same way.
#pragma once

#include <cmath>

namespace tov {

// The highest sample rate a plug-in takes; prepare at a higher one leaves the current rate,
// since far above any audio interface's rate the filter design loses its precision and
// frame counts of times overflow.
inline constexpr double kHighestSampleRate = 768000.0;

inline float dbToGain(float db) { return std::pow(10.0f, db / 20.0f); }
constexpr float percentToFraction(float percent) { return percent * 0.01f; }
constexpr float msToSeconds(float milliseconds) { return milliseconds * 0.001f; }
inline float semitonesToRatio(float semitones) { return std::pow(2.0f, semitones / 12.0f); }

} // namespace tov
