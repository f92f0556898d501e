// SPDX-License-Identifier: MIT
// The built-in carrier: a saw wave per MIDI note, with the steps smoothed (polyBLEP) so the
// chord does not alias much.
#include <cmath>

#include "carrier_source.h"

namespace send {
namespace {

class ChordCarrier : public CarrierSource {
public:
  ChordCarrier(const std::vector<int> &notes, double rate) : notes_(notes), rate_(rate) {
    for (int note : notes) {
      increments_.push_back(440.0 * std::pow(2.0, (note - 69) / 12.0) / rate);
      phases_.push_back(0.0);
    }
    gain_ = 0.9 / static_cast<double>(notes.size());
  }

  double sampleRate() const override { return rate_; }

  std::string description() const override {
    std::string text = "a saw chord on MIDI notes ";
    for (size_t i = 0; i < notes_.size(); ++i) {
      if (i > 0) text += ',';
      text += std::to_string(notes_[i]);
    }
    return text + " at " + std::to_string(static_cast<int>(rate_)) + " Hz";
  }

  int read(float *left, float *right, int frames) override {
    for (int i = 0; i < frames; ++i) {
      double sum = 0.0;
      for (size_t n = 0; n < phases_.size(); ++n) {
        sum += saw(phases_[n], increments_[n]);
        phases_[n] += increments_[n];
        phases_[n] -= std::floor(phases_[n]);
      }
      left[i] = right[i] = static_cast<float>(sum * gain_);
    }
    return frames;
  }

private:
  // A saw from -1 to 1 at `phase` (0 to 1), its jump smoothed over one sample each side.
  static double saw(double phase, double increment) {
    double value = 2.0 * phase - 1.0;
    if (phase < increment) {
      const double t = phase / increment;
      value -= t + t - t * t - 1.0;
    } else if (phase > 1.0 - increment) {
      const double t = (phase - 1.0) / increment;
      value -= t * t + t + t + 1.0;
    }
    return value;
  }

  std::vector<int> notes_;
  double rate_;
  std::vector<double> increments_;
  std::vector<double> phases_;
  double gain_;
};

} // namespace

std::unique_ptr<CarrierSource> makeChordCarrier(const std::vector<int> &notes, double rate) {
  return std::make_unique<ChordCarrier>(notes, rate);
}

} // namespace send
