// SPDX-License-Identifier: MIT
// The follow modes: after each analysis of the pitch tracker, which voices play and where
// they go. "Follow" plays the tracked pitch, "Follow Scale" the nearest note of a scale,
// "Harmony" that note and the intervals of a held chord (or of a fixed set). Unvoiced
// input holds the last pitch for a while, then releases the voices.
#pragma once

#include "carrier/harmony.h"
#include "carrier/pitch_tracker.h"
#include "carrier/scales.h"
#include "carrier/voice_bank.h"

namespace cobaltmouth::carrier {

enum class PlayMode : int { Keys, Follow, FollowScale, Harmony };

struct FollowSettings {
  PlayMode mode = PlayMode::Keys;
  int key = 0; // 0 = C
  Scale scale = Scale::Chromatic;
  int harmony = 0; // index into kHarmonyIntervals
  float retuneSeconds = 0.02f;
  float glideSeconds = 0.0f;
  float holdSeconds = 0.15f;
};

class FollowControl {
public:
  void setSampleRate(float sampleRate) { sampleRate_ = sampleRate; }
  // Nothing playing, no note to keep.
  void reset();
  // Audio thread, after every analysis: `frames` is the time since the last update.
  void update(const PitchTracker &tracker, const HeldChord &chord, const FollowSettings &s,
              VoiceBank &voices, int frames);
  // The note the snapped modes play now, -1 when none.
  int note() const { return note_; }

private:
  void stop(VoiceBank &voices);

  float sampleRate_ = 44100.0f;
  bool playing_ = false;
  int note_ = -1;
  float unvoicedSeconds_ = 0.0f;
  float smoothed_ = 0.0f; // "Follow": the smoothed tracked pitch
  float steered_[kVoiceCount] = {};
  int count_ = 0; // voices steered by the last update
};

} // namespace cobaltmouth::carrier
