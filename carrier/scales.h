// SPDX-License-Identifier: MIT
// The scales a followed voice snaps to, and the snapping: the nearest note of the scale in
// the chosen key, a tie going to the lower note.
#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>

namespace cobaltmouth::carrier {

enum class Scale : int {
  Chromatic,
  Major,
  NaturalMinor,
  HarmonicMinor,
  MajorPentatonic,
  MinorPentatonic,
  Blues,
  Dorian,
};
inline constexpr int kScaleCount = 8;

inline constexpr std::string_view kScaleChoices[kScaleCount] = {
    "Chromatic",        "Major", "Natural Minor", "Harmonic Minor", "Major Pentatonic",
    "Minor Pentatonic", "Blues", "Dorian"};
inline constexpr std::string_view kKeyChoices[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                                     "F#", "G",  "G#", "A",  "A#", "B"};

// Bit n: the note n semitones above the key is in the scale.
inline constexpr uint16_t kScaleMasks[kScaleCount] = {
    0xFFF,                                                         // every semitone
    1 << 0 | 1 << 2 | 1 << 4 | 1 << 5 | 1 << 7 | 1 << 9 | 1 << 11, // major
    1 << 0 | 1 << 2 | 1 << 3 | 1 << 5 | 1 << 7 | 1 << 8 | 1 << 10, // natural minor
    1 << 0 | 1 << 2 | 1 << 3 | 1 << 5 | 1 << 7 | 1 << 8 | 1 << 11, // harmonic minor
    1 << 0 | 1 << 2 | 1 << 4 | 1 << 7 | 1 << 9,                    // major pentatonic
    1 << 0 | 1 << 3 | 1 << 5 | 1 << 7 | 1 << 10,                   // minor pentatonic
    1 << 0 | 1 << 3 | 1 << 5 | 1 << 6 | 1 << 7 | 1 << 10,          // blues
    1 << 0 | 1 << 2 | 1 << 3 | 1 << 5 | 1 << 7 | 1 << 9 | 1 << 10, // dorian
};

constexpr bool inScale(int note, int key, Scale scale) {
  const int degree = ((note - key) % 12 + 12) % 12;
  return (kScaleMasks[static_cast<int>(scale)] >> degree & 1) != 0;
}

// The note of `scale` in `key` (0 = C) nearest to `pitch` (semitones, as MIDI notes).
inline int snapToScale(float pitch, int key, Scale scale) {
  const int below = static_cast<int>(std::floor(pitch));
  // No scale leaves a gap wider than four semitones, so the nearest note is within these.
  int best = below;
  float bestDistance = 1e9f;
  for (int note = below - 6; note <= below + 7; ++note) {
    const float distance = std::fabs(pitch - static_cast<float>(note));
    if (inScale(note, key, scale) && distance < bestDistance) {
      best = note;
      bestDistance = distance;
    }
  }
  return best;
}

} // namespace cobaltmouth::carrier
