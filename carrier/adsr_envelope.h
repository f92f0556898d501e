// SPDX-License-Identifier: MIT
// A voice's amplitude envelope: a linear attack to full level, an exponential decay toward
// the sustain level, an exponential release to silence. Decay and release times are the
// time to fall by 60 dB.
#pragma once

#include <cmath>

namespace cobaltmouth::carrier {

struct EnvelopeTimes {
  float attackSeconds = 0.005f;
  float decaySeconds = 0.3f;
  float sustain = 0.8f; // level, 0 to 1
  float releaseSeconds = 0.2f;
};

class AdsrEnvelope {
public:
  enum class Stage { Idle, Attack, Decay, Sustain, Release };

  // Host or audio thread: the per-sample steps for these times at this rate.
  void configure(const EnvelopeTimes &times, float sampleRate) {
    attackStep_ = 1.0f / std::fmax(times.attackSeconds * sampleRate, 1.0f);
    decayFactor_ = fallFactor(times.decaySeconds, sampleRate);
    releaseFactor_ = fallFactor(times.releaseSeconds, sampleRate);
    sustain_ = times.sustain;
    // A decay goes on from where it is, toward the new level.
    excess_ = level_ - sustain_;
    if (stage_ == Stage::Sustain) stage_ = Stage::Decay;
  }

  // Starts the attack from the level reached so far, so a retriggered voice does not click.
  void trigger() { stage_ = Stage::Attack; }
  void release() {
    if (stage_ != Stage::Idle) stage_ = Stage::Release;
  }
  void silence() {
    stage_ = Stage::Idle;
    level_ = 0.0f;
  }

  // Audio thread: the level for the next sample.
  float step() {
    switch (stage_) {
    case Stage::Idle:
      return 0.0f;
    case Stage::Attack:
      level_ += attackStep_;
      if (level_ >= 1.0f) {
        level_ = 1.0f;
        excess_ = 1.0f - sustain_;
        stage_ = Stage::Decay;
      }
      break;
    case Stage::Decay:
      // The distance to the sustain level falls by one factor a sample: one multiplication
      // from sample to sample, where the level itself would take three.
      // Once the distance is far below what the level can show, the level is the sustain
      // level (and the distance never falls into the slow subnormal numbers).
      excess_ *= decayFactor_;
      level_ = sustain_ + excess_;
      if (sustain_ <= 0.0f && level_ < kSilent) {
        silence();
      } else if (std::fabs(excess_) < kSettled) {
        level_ = sustain_;
        stage_ = Stage::Sustain;
      }
      break;
    case Stage::Sustain:
      break;
    case Stage::Release:
      level_ *= releaseFactor_;
      if (level_ < kSilent) silence();
      break;
    }
    return level_;
  }

  Stage stage() const { return stage_; }
  float level() const { return level_; }

private:
  static constexpr float kSilent = 1e-4f; // -80 dB: the voice is free again
  static constexpr float kSettled = 1e-12f;
  // Per-sample factor that falls by 60 dB in `seconds`.
  static float fallFactor(float seconds, float sampleRate) {
    return std::exp(-6.9077553f / std::fmax(seconds * sampleRate, 1.0f));
  }

  Stage stage_ = Stage::Idle;
  float level_ = 0.0f;
  float attackStep_ = 1.0f;
  float decayFactor_ = 0.0f;
  float releaseFactor_ = 0.0f;
  float sustain_ = 1.0f;
  float excess_ = 0.0f; // in the decay: the level above the sustain level
};

} // namespace cobaltmouth::carrier
