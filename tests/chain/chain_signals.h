// SPDX-License-Identifier: MIT
// The signals of the whole-chain tests and the check of their result: a carrier rich in
// harmonics, a "voice" that sings low, rests, sings high and rests, and a verdict on
// whether an output is that carrier shaped by that voice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace chaintest {

inline constexpr int kSampleRate = 48000;
// The carrier repeats every 400 frames (120 Hz): analysis windows hold whole periods, so
// every carrier harmonic falls on one analysis frequency.
inline constexpr int kCarrierPeriod = 400;
inline constexpr double kCarrierHz = 120.0;

// An equal-amplitude buzz of the 120 Hz harmonics up to 7.5 kHz, peak 0.8.
float carrierSample(int64_t frame);

// 0.5 s rest, 1 s of low partials (250 to 500 Hz), 0.8 s rest, 1 s of high partials
// (2.9 to 3.9 kHz), 0.8 s rest; 10 ms fades at every edge. Silence after the end.
float voiceSample(int64_t frame);
int64_t voiceFrames();

struct Verdict {
  bool passed;
  std::string report; // the measured levels, for the log either way
};

// The output (mono sum of its channels, aligned with the voice) is the carrier's line
// spectrum, with its low harmonics while the voice sings low, its high harmonics while it
// sings high, and quiet in the rests.
Verdict checkVocoded(const std::vector<float> &output);

// The output stays near silence throughout (no carrier reached the vocoder).
Verdict checkSilent(const std::vector<float> &output);

} // namespace chaintest
