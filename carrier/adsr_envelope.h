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

  // Audio thread: the levels of the next `frames` samples, one step each; returns how many
  // sound: all of them, or those up to and with the one that fell silent. Each stage runs
  // in its own loop on local copies (the output might otherwise alias them), with nothing
  // from sample to sample but its own recurrence.
  int levels(float *out, int frames) {
    int i = 0;
    float level = level_;
    while (i < frames) {
      switch (stage_) {
      case Stage::Idle:
        out[i] = 0.0f;
        return i + 1;
      case Stage::Attack:
        while (i < frames && stage_ == Stage::Attack) {
          level += attackStep_;
          if (level >= 1.0f) {
            level = 1.0f;
            excess_ = 1.0f - sustain_;
            stage_ = Stage::Decay;
          }
          out[i++] = level;
        }
        break;
      case Stage::Decay: {
        // The distance to the sustain level falls by one factor a sample: one
        // multiplication from sample to sample, where the level itself would take three.
        // Once the distance is far below what the level can show, the level is the sustain
        // level (and the distance never falls into the slow subnormal numbers).
        float excess = excess_;
        while (i < frames && stage_ == Stage::Decay) {
          excess *= decayFactor_;
          level = sustain_ + excess;
          if (sustain_ <= 0.0f && level < kSilent) {
            silence();
            out[i] = 0.0f;
            return i + 1;
          }
          if (std::fabs(excess) < kSettled) {
            level = sustain_;
            stage_ = Stage::Sustain;
          }
          out[i++] = level;
        }
        excess_ = excess;
        break;
      }
      case Stage::Sustain:
        for (; i < frames; ++i) out[i] = level;
        break;
      case Stage::Release:
        while (i < frames) {
          level *= releaseFactor_;
          if (level < kSilent) {
            silence();
            out[i] = 0.0f;
            return i + 1;
          }
          out[i++] = level;
        }
        break;
      }
      level_ = level;
    }
    level_ = level;
    return frames;
  }

  // Audio thread: the level for the next sample.
  float step() {
    float level = 0.0f;
    levels(&level, 1);
    return level;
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
