// SPDX-License-Identifier: MIT
// Synthetic voices of known pitch for the pitch-tracking tests: a band-limited train of
// Rosenberg glottal pulses (differentiated, as the lips radiate it) through three formant
// resonators of a vowel, with an optional white noise at a given signal-to-noise ratio.
// The pitch may be steady, glide, step or carry vibrato; silent stretches are unvoiced.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace testing_support {

enum class Vowel { A, E, I, O, U };

struct VoiceTake {
  std::vector<float> samples;
  std::vector<double> hz; // the true pitch at each frame, 0 where unvoiced
};

struct VoiceRecipe {
  double rate = 44100.0;
  double seconds = 1.0;
  Vowel vowel = Vowel::A;
  // Pitch in Hz at a time in seconds; 0 or less is unvoiced (the source stops).
  std::function<double(double)> pitch;
  double level = 0.3;    // peak of the voiced part
  double snrDb = 1000.0; // white noise this far below the voice's power
  // An unvoiced stretch carries noise at this level (a breath) when above 0.
  double breath = 0.0;
  uint32_t seed = 1;
};

VoiceTake synthesizeVoice(const VoiceRecipe &recipe);

} // namespace testing_support
