// SPDX-License-Identifier: MIT
// Harmony for a followed voice: the fixed interval sets of the "harmony" choice, and the
// intervals of a chord held on the MIDI input (each held note above the lowest one).
#pragma once

#include <cstdint>
#include <string_view>

namespace cobaltmouth::carrier {

inline constexpr int kHarmonyCount = 5;
inline constexpr int kMaxHarmonyVoices = 8;

inline constexpr std::string_view kHarmonyChoices[kHarmonyCount] = {
    "Octave", "Fifth", "Third and Fifth", "Minor Third and Fifth", "Fourth and Octave"};

struct Intervals {
  int count = 0;
  int semitones[kMaxHarmonyVoices] = {};
};

// The voice itself (0) and the intervals above it, in semitones.
inline constexpr Intervals kHarmonyIntervals[kHarmonyCount] = {
    {2, {0, 12}}, {2, {0, 7}}, {3, {0, 4, 7}}, {3, {0, 3, 7}}, {3, {0, 5, 12}}};

// The notes held on the MIDI input, by note number (any channel), with the sustain pedal
// holding released notes as it holds voices.
class HeldChord {
public:
  void press(int note) { set(note, kDown); }
  void release(int note) {
    if (note < 0 || note > 127) return;
    held_[note] = held_[note] != 0 && pedal_ ? kPedalled : 0;
  }
  void pedal(bool down) {
    pedal_ = down;
    if (!down)
      for (uint8_t &h : held_)
        if (h == kPedalled) h = 0;
  }
  void clear() {
    for (uint8_t &h : held_) h = 0;
    pedal_ = false;
  }
  bool empty() const {
    for (const uint8_t h : held_)
      if (h != 0) return false;
    return true;
  }
  // Each held note's distance above the lowest, lowest first (0), at most eight.
  Intervals intervals() const {
    Intervals out;
    int lowest = -1;
    for (int n = 0; n < 128 && out.count < kMaxHarmonyVoices; ++n) {
      if (held_[n] == 0) continue;
      if (lowest < 0) lowest = n;
      out.semitones[out.count++] = n - lowest;
    }
    return out;
  }

private:
  static constexpr uint8_t kDown = 1, kPedalled = 2;
  void set(int note, uint8_t state) {
    if (note >= 0 && note <= 127) held_[note] = state;
  }
  uint8_t held_[128] = {};
  bool pedal_ = false;
};

} // namespace cobaltmouth::carrier
