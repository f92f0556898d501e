// SPDX-License-Identifier: MIT
// A band-limited oscillator: a naive saw or pulse whose steps are replaced by the integral
// of a cubic B-spline spread over four samples. The kernel's spectrum falls as sinc^4, so
// the images a step would fold back below the Nyquist frequency are strongly damped.
//
// A step's correction reaches two samples before it, so the oscillator runs two samples
// ahead of its output; start() runs those two samples, so a started oscillator's first
// output is its value at time zero.
#pragma once

namespace cobaltmouth::carrier {

enum class Shape { Saw, Pulse };

class BlepOscillator {
public:
  // Restarts at `phase` (0 to 1) with no pending correction.
  void start(double phase, double increment, Shape shape, double pulseWidth) {
    phase_ = phase;
    pending_[0] = pending_[1] = pending_[2] = 0.0f;
    step(increment, shape, pulseWidth);
    step(increment, shape, pulseWidth);
  }

  // Audio thread: the next sample, for a phase increment below 1 (cycles per sample).
  // `pulseWidth` is the high part of a pulse cycle, strictly between 0 and 1.
  float step(double increment, Shape shape, double pulseWidth) {
    const double before = phase_;
    const double unwrapped = before + increment;
    const bool wrapped = unwrapped >= 1.0;
    phase_ = wrapped ? unwrapped - 1.0 : unwrapped;
    float next = 0.0f;
    if (shape == Shape::Saw) {
      pending_[2] += static_cast<float>(2.0 * phase_ - 1.0);
      if (wrapped) addStep(phase_ / increment, -2.0f, next);
    } else {
      // High from phase 0 up to the width, low after; less its mean, so no offset.
      const double high = phase_ < pulseWidth ? 1.0 : -1.0;
      pending_[2] += static_cast<float>(high - (2.0 * pulseWidth - 1.0));
      if (wrapped) addStep(phase_ / increment, 2.0f, next);
      const double fall = before < pulseWidth ? pulseWidth : pulseWidth + 1.0;
      if (before < fall && unwrapped >= fall) addStep((unwrapped - fall) / increment, -2.0f, next);
    }
    const float out = pending_[0];
    pending_[0] = pending_[1];
    pending_[1] = pending_[2];
    pending_[2] = next;
    return out;
  }

  double phase() const { return phase_; }

private:
  // A step of `height` that happened `late` samples (0 to 1) before the newest sample:
  // the difference between the smoothed and the ideal step on the four samples around it.
  void addStep(double late, float height, float &next) {
    const float t = static_cast<float>(late);
    const float u = 1.0f - t;
    const float t2 = t * t, u2 = u * u;
    pending_[0] += height * (t2 * t2 / 24.0f);
    pending_[1] += height * (0.5f - 2.0f * u / 3.0f + u2 * u / 3.0f - u2 * u2 / 8.0f);
    pending_[2] -= height * (0.5f - 2.0f * t / 3.0f + t2 * t / 3.0f - t2 * t2 / 8.0f);
    next -= height * (u2 * u2 / 24.0f);
  }

  double phase_ = 0.0;
  // The samples two, one and zero steps behind the newest, with their corrections so far.
  float pending_[3] = {};
};

} // namespace cobaltmouth::carrier
