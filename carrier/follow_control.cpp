// SPDX-License-Identifier: MIT
#include "carrier/follow_control.h"

#include <algorithm>
#include <cmath>

namespace cobaltmouth::carrier {

namespace {

// A snapped note is kept until the voice is this far from it, so a voice between two notes
// does not flicker between them.
constexpr float kSnapHysteresis = 0.65f;

float semitonesOf(float hz) { return 69.0f + 12.0f * std::log2(hz / 440.0f); }

} // namespace

void FollowControl::reset() {
  playing_ = false;
  note_ = -1;
  unvoicedSeconds_ = 0.0f;
  count_ = 0;
}

void FollowControl::stop(VoiceBank &voices) {
  for (int v = 0; v < count_; ++v) voices.unsteer(v);
  playing_ = false;
  note_ = -1;
  count_ = 0;
}

// ---- audio thread: nothing below allocates, locks or throws ----

void FollowControl::update(const PitchTracker &tracker, const HeldChord &chord,
                           const FollowSettings &s, VoiceBank &voices, int frames) {
  if (s.mode == PlayMode::Keys) return;
  if (!tracker.voiced()) {
    unvoicedSeconds_ += static_cast<float>(frames) / sampleRate_;
    if (playing_ && unvoicedSeconds_ >= s.holdSeconds) stop(voices);
    return;
  }
  unvoicedSeconds_ = 0.0f;
  const float sung = semitonesOf(tracker.hz());
  const auto ramp = [&](float seconds) {
    return static_cast<int>(std::lround(std::max(seconds, 0.0f) * sampleRate_));
  };

  float targets[kVoiceCount];
  int count = 1;
  int rampFrames;
  if (s.mode == PlayMode::Follow) {
    // The tracked pitch moves every analysis: a one-pole smoother over the retune time
    // follows it, and the voice steps to it at once (a millisecond's step is far below a
    // cent for a sung line), so no voice glides sample by sample.
    const float seconds = s.retuneSeconds + s.glideSeconds;
    const float share =
        !playing_ || seconds <= 0.0f
            ? 1.0f
            : 1.0f - std::exp(-static_cast<float>(frames) / (seconds * sampleRate_));
    smoothed_ = playing_ ? smoothed_ + share * (sung - smoothed_) : sung;
    targets[0] = smoothed_;
    rampFrames = 0;
    note_ = -1;
  } else {
    const bool keep = note_ >= 0 && inScale(note_, s.key, s.scale) &&
                      std::fabs(sung - static_cast<float>(note_)) < kSnapHysteresis;
    if (!keep) note_ = snapToScale(sung, s.key, s.scale);
    const Intervals intervals =
        s.mode == PlayMode::Harmony
            ? (chord.empty() ? kHarmonyIntervals[std::clamp(s.harmony, 0, kHarmonyCount - 1)]
                             : chord.intervals())
            : Intervals{1, {0}};
    count = std::clamp(intervals.count, 1, voices.leadSlots());
    for (int v = 0; v < count; ++v) targets[v] = static_cast<float>(note_ + intervals.semitones[v]);
    rampFrames = ramp(s.retuneSeconds + s.glideSeconds);
  }

  for (int v = 0; v < count; ++v) {
    // A snapped voice already on its way to its note goes on; a new note starts a new ramp.
    const Voice &voice = voices.voice(voices.leadVoice(v));
    const bool moved = !playing_ || v >= count_ || targets[v] != steered_[v] ||
                       s.mode == PlayMode::Follow || !voice.steered || !voice.keyDown;
    if (moved) voices.steer(v, targets[v], playing_ && v < count_ ? rampFrames : 0);
    steered_[v] = targets[v];
  }
  for (int v = count; v < count_; ++v) voices.unsteer(v);
  count_ = count;
  playing_ = true;
}

} // namespace cobaltmouth::carrier
