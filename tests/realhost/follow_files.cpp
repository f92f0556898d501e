// SPDX-License-Identifier: MIT
// The files of the Ardour one-track follow test and the check of its export.
//
//   realhost_follow_files write DIR   writes DIR/voice.wav: a voice singing G3 (mono float)
//   realhost_follow_files check FILE  judges an exported file: vocoded on the sung pitch
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "export_files.h"
#include "tests/support/synthetic_voice.h"
#include "tests/support/tone_analysis.h"

namespace {

constexpr int kRate = 48000;
// The voice sings G3, a little sharp, from 0.5 s to 2.2 s; then silence to 3.0 s.
constexpr double kSung = 55.15;
constexpr double kSingStart = 0.5, kSingEnd = 2.2, kLength = 3.0;
// The sung note and its octave; notes beside them, off the harmonics of G3.
constexpr int kNotes[] = {55, 67};
constexpr double kBeside[] = {53, 54, 56, 57.5, 60, 66};

int write(const std::string &dir) {
  testing_support::VoiceRecipe recipe;
  recipe.rate = kRate;
  recipe.seconds = kLength;
  recipe.snrDb = 30;
  recipe.pitch = [](double t) {
    return t >= kSingStart && t < kSingEnd ? testing_support::noteHz(kSung) : 0.0;
  };
  const std::vector<float> voice = testing_support::synthesizeVoice(recipe).samples;
  return realhost::writeMonoWav(dir + "/voice.wav", voice, kRate) ? 0 : 1;
}

int check(const std::string &path) {
  std::vector<float> mono;
  if (!realhost::readExportMono(path, kRate, kLength, mono)) return 1;
  // One second while the voice sings, and the silence after it (past the hold and release).
  const float *singing = mono.data() + static_cast<size_t>(0.9 * kRate);
  const float *after = mono.data() + static_cast<size_t>(2.6 * kRate);
  const auto power = [](const float *x, size_t n, double note) {
    return testing_support::tonePower(x, n, kRate, testing_support::noteHz(note));
  };
  double weakest = 1e300, loudestBeside = 0.0, loudestAfter = 0.0;
  for (int note : kNotes) {
    weakest = std::min(weakest, power(singing, kRate, note));
    loudestAfter = std::max(loudestAfter, power(after, kRate / 4, note) * 4.0);
  }
  for (double note : kBeside) loudestBeside = std::max(loudestBeside, power(singing, kRate, note));
  const bool passed =
      weakest > 1e-3 && loudestBeside < 0.01 * weakest && loudestAfter < 1e-3 * weakest;
  std::printf("%s: sung notes at least %.3g, notes beside them at most %.3g, after the voice at "
              "most %.3g: %s\n",
              path.c_str(), weakest, loudestBeside, loudestAfter,
              passed ? "vocoded on the sung pitch" : "FAIL");
  return passed ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  return realhost::runFilesCommand(argc, argv, "realhost_follow_files", write, check);
}
