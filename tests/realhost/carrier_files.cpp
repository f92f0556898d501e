// SPDX-License-Identifier: MIT
// The files of the Ardour carrier test and the check of its export.
//
//   realhost_carrier_files write DIR   writes DIR/voice.wav (mono float) and DIR/chord.mid
//   realhost_carrier_files check FILE  judges an exported file: vocoded on the chord or not
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "export_files.h"
#include "tests/support/tone_analysis.h"

namespace {

constexpr int kRate = 48000;
// The chord, C3 G3 E4, held from 0.2 s to 3.4 s.
constexpr int kChord[] = {48, 55, 64};
// Notes between the chord's notes and off their harmonics: none may sound.
constexpr double kOffChord[] = {50, 51.5, 53, 57, 59, 61, 62};
// The voice: broadband syllables from 0.5 s to 2.2 s, then a rest to 3.0 s, then silence.
constexpr double kSingStart = 0.5, kSingEnd = 2.2, kRestEnd = 3.0;

float voiceSample(int64_t frame, uint32_t &noise) {
  const double t = static_cast<double>(frame) / kRate;
  noise = noise * 1664525u + 1013904223u;
  if (t < kSingStart || t >= kSingEnd) return 0.0f;
  const double fade = std::min({1.0, (t - kSingStart) / 0.01, (kSingEnd - t) / 0.01});
  return static_cast<float>(0.3 * fade * static_cast<int32_t>(noise) / 2147483648.0);
}

void appendBigEndian(std::vector<uint8_t> &out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A format-0 file at 480 ticks a quarter and the default 120 bpm: 960 ticks a second.
std::vector<uint8_t> chordFile() {
  std::vector<uint8_t> track;
  const auto event = [&](uint32_t delta, uint8_t status, int note, int velocity) {
    if (delta >= 128) track.push_back(static_cast<uint8_t>(0x80 | (delta >> 7)));
    track.push_back(static_cast<uint8_t>(delta & 0x7F));
    track.insert(track.end(), {status, static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)});
  };
  event(192, 0x90, kChord[0], 100); // 0.2 s
  event(0, 0x90, kChord[1], 100);
  event(0, 0x90, kChord[2], 100);
  event(3072, 0x80, kChord[0], 0); // 3.4 s
  event(0, 0x80, kChord[1], 0);
  event(0, 0x80, kChord[2], 0);
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd',  0,    0,   0,   6,   0,
                               0,   0,   1,   0x01, 0xE0, 'M', 'T', 'r', 'k'};
  appendBigEndian(file, static_cast<uint32_t>(track.size()), 4);
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

int write(const std::string &dir) {
  std::vector<float> voice(static_cast<size_t>(kRestEnd * kRate));
  uint32_t noise = 1;
  for (size_t i = 0; i < voice.size(); ++i) voice[i] = voiceSample(static_cast<int64_t>(i), noise);
  if (!realhost::writeMonoWav(dir + "/voice.wav", voice, kRate)) return 1;
  const std::vector<uint8_t> midi = chordFile();
  std::ofstream out(dir + "/chord.mid", std::ios::binary);
  out.write(reinterpret_cast<const char *>(midi.data()), static_cast<long>(midi.size()));
  return out.good() ? 0 : 1;
}

int check(const std::string &path) {
  std::vector<float> mono;
  if (!realhost::readExportMono(path, kRate, kRestEnd, mono)) return 1;
  // One second while the voice sings, and the middle of its rest.
  const float *singing = mono.data() + static_cast<size_t>(0.9 * kRate);
  const float *resting = mono.data() + static_cast<size_t>(2.4 * kRate);
  const auto power = [](const float *x, size_t n, double note) {
    return testing_support::tonePower(x, n, kRate, testing_support::noteHz(note));
  };
  double weakest = 1e300, loudestOff = 0.0, loudestResting = 0.0;
  for (int note : kChord) {
    weakest = std::min(weakest, power(singing, kRate, note));
    loudestResting = std::max(loudestResting, power(resting, kRate / 2, note) * 4.0);
  }
  for (double note : kOffChord) loudestOff = std::max(loudestOff, power(singing, kRate, note));
  const bool passed =
      weakest > 1e-2 && loudestOff < 0.01 * weakest && loudestResting < 1e-3 * weakest;
  std::printf("%s: chord notes at least %.3g, off-chord notes at most %.3g, chord in the rest "
              "at most %.3g: %s\n",
              path.c_str(), weakest, loudestOff, loudestResting,
              passed ? "vocoded on the chord" : "FAIL");
  return passed ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  return realhost::runFilesCommand(argc, argv, "realhost_carrier_files", write, check);
}
