// SPDX-License-Identifier: MIT
// The vibrato: a sine LFO of a rate and a depth that sets in after a delay and fades in over
// a quarter of a second, counted from when the instrument starts to sound.
#pragma once

#include <cmath>

namespace cobaltmouth::carrier {

struct VibratoSettings {
  float rateHz = 5.5f;
  float depthCents = 0.0f; // either side
  float delaySeconds = 0.3f;
};

class Vibrato {
public:
  void setSampleRate(float sampleRate) { sampleRate_ = sampleRate; }
  // From silence: the delay counts again and the LFO starts at its zero crossing.
  void restart() {
    phase_ = 0.0;
    elapsed_ = 0.0f;
  }
  // Audio thread: the offset in semitones for the next `frames`, taken at their middle.
  float advance(const VibratoSettings &s, int frames) {
    const float seconds = static_cast<float>(frames) / sampleRate_;
    const float middle = elapsed_ + 0.5f * seconds;
    const double middlePhase = phase_ + 0.5 * static_cast<double>(s.rateHz * seconds);
    elapsed_ = std::fmin(elapsed_ + seconds, 3600.0f);
    if (middle <= s.delaySeconds) return 0.0f;
    phase_ += static_cast<double>(s.rateHz * seconds);
    phase_ -= std::floor(phase_);
    if (s.depthCents == 0.0f) return 0.0f; // no sine to take
    const float fade = std::fmin((middle - s.delaySeconds) / kFadeSeconds, 1.0f);
    return fade * s.depthCents / 100.0f *
           static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * middlePhase));
  }

private:
  static constexpr float kFadeSeconds = 0.25f;
  float sampleRate_ = 44100.0f;
  double phase_ = 0.0;
  float elapsed_ = 0.0f;
};

} // namespace cobaltmouth::carrier
