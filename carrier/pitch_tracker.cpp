// SPDX-License-Identifier: MIT
#include "carrier/pitch_tracker.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace cobaltmouth::carrier {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The rate the tracker analyses at, roughly: enough for the first harmonics of 1 kHz.
constexpr float kAnalysisRate = 11025.0f;
// Low-pass corner as a share of the analysis rate: the aliases of a decimation by four
// then fall above the harmonics that matter.
constexpr float kCornerShare = 0.3f;
constexpr float kHopSeconds = 0.001f;
constexpr float kMinWindowSeconds = 0.005f;
// A dip below this is taken as the period; the first such dip wins.
constexpr float kDipThreshold = 0.2f;
// A dip at a multiple of the lag this much deeper than the first is the period instead.
constexpr float kDeeperShare = 0.3f;
constexpr float kShallowDip = 0.04f;
// Voicing starts below the first aperiodicity and level and ends above the second.
constexpr float kVoicedOn = 0.25f, kVoicedOff = 0.4f;
constexpr float kLevelOn = 1e-5f, kLevelOff = 2.5e-6f; // mean square: -50 dB and -56 dB

} // namespace

PitchTracker::PitchTracker() : kernels_(&fastestPitchKernels()) { setSampleRate(sampleRate_); }

void PitchTracker::useKernels(const PitchKernels &kernels) {
  kernels_ = &kernels;
  kernels_->prepareFilter(filter_, filterMatrix_);
  clearHistory();
}

void PitchTracker::setSampleRate(float sampleRate) {
  sampleRate_ = std::clamp(sampleRate, 1000.0f, 768000.0f);
  decimation_ = std::max(1, static_cast<int>(std::lround(sampleRate_ / kAnalysisRate)));
  decimatedRate_ = sampleRate_ / static_cast<float>(decimation_);
  minLag_ = std::max(2, static_cast<int>(decimatedRate_ / kTrackHighestHz));
  maxLag_ = std::clamp(static_cast<int>(std::ceil(decimatedRate_ / kTrackLowestHz)), minLag_ + 2,
                       kMaxLag - 1);
  minWindow_ = std::max(8, static_cast<int>(decimatedRate_ * kMinWindowSeconds));
  hopSamples_ = std::max(1, static_cast<int>(std::lround(decimatedRate_ * kHopSeconds)));
  hopFrames_ = decimation_ * hopSamples_;
  // The refinement looks back over the shortest window and the longest lag, a little more.
  const int reach = decimation_ * (maxLag_ + 2 + minWindow_) + 8;
  fullSize_ = 1024;
  while (fullSize_ < reach && fullSize_ < kFullRing) fullSize_ *= 2;
  // Each lag's window is a whole number of hops, summed from the hops' sums; past the last
  // lag, as far as the kernels' blocks reach, the last lag's.
  for (int lag = 1; lag < kLagSlots; ++lag) {
    const int span = std::max(minWindow_, std::min(lag, maxLag_ + 1));
    const int hops = std::min((span + hopSamples_ - 1) / hopSamples_, kMostWindowHops);
    hopsOfLag_[lag] = hops;
    inverseWindow_[lag] = 1.0f / static_cast<float>(hops * hopSamples_);
  }
  // Two Butterworth sections (Q 0.54 and 1.31) make a fourth-order low-pass.
  const double corner = std::min(kCornerShare * decimatedRate_, 0.45f * sampleRate_);
  const double w = 2.0 * kPi * corner / static_cast<double>(sampleRate_);
  const double qs[2] = {0.5411961, 1.3065630};
  for (int s = 0; s < 2; ++s) {
    const double alpha = std::sin(w) / (2.0 * qs[s]);
    const double a0 = 1.0 + alpha;
    filter_.b0[s] = static_cast<float>((1.0 - std::cos(w)) / 2.0 / a0);
    filter_.b1[s] = static_cast<float>((1.0 - std::cos(w)) / a0);
    filter_.b2[s] = filter_.b0[s];
    filter_.a1[s] = static_cast<float>(-2.0 * std::cos(w) / a0);
    filter_.a2[s] = static_cast<float>((1.0 - alpha) / a0);
  }
  // A DC blocker with its corner near 20 Hz.
  filter_.dcPole =
      static_cast<float>(std::exp(-2.0 * kPi * 20.0 / static_cast<double>(sampleRate_)));
  kernels_->prepareFilter(filter_, filterMatrix_);
  reset();
}

void PitchTracker::reset() {
  clearHistory();
  sinceAnalysis_ = 0;
  hz_ = 0.0f;
  analyses_ = 0;
}

void PitchTracker::clearHistory() {
  std::fill(std::begin(filterState_), std::end(filterState_), 0.0f);
  std::fill(std::begin(sums_), std::end(sums_), 0.0);
  phase_ = write_ = fullWrite_ = 0;
  voiced_ = false;
  aperiodicity_ = 1.0f;
  for (float(&sums)[kLagSlots] : hopSums_) std::fill(std::begin(sums), std::end(sums), 0.0f);
  hop_ = 0;
  std::fill(std::begin(ring_), std::end(ring_), 0.0f);
  std::fill(fullRing_, fullRing_ + static_cast<ptrdiff_t>(2 * fullSize_), 0.0f);
  quiet_ = true;
}

// ---- audio thread: nothing below allocates, locks or throws ----

void PitchTracker::push(const float *input, int frames) {
  frames = std::min({frames, framesToNextAnalysis(), kMostPush});
  if (input == nullptr) {
    // No input: silence from here on, in which no analysis could find a voice.
    if (!quiet_) clearHistory();
  } else {
    quiet_ = false;
    // Non-numbers are taken as silence; looked for once per call, as they hardly ever come.
    // (A sample is not finite when its exponent bits are all set: an integer test, which
    // runs in vector lanes.)
    bool notFinite = false;
    for (int i = 0; i < frames; ++i) {
      uint32_t bits;
      std::memcpy(&bits, input + i, sizeof bits);
      notFinite |= (bits & 0x7F800000u) == 0x7F800000u;
    }
    if (notFinite) {
      for (int i = 0; i < frames; ++i) finite_[i] = std::isfinite(input[i]) ? input[i] : 0.0f;
      input = finite_;
    }
    // Filtered straight into the full-rate ring, in two parts where it wraps, then copied
    // into its second half, so its newest samples are always contiguous; each decimation
    // step's last sample into the decimated ring.
    const int first = std::min(frames, fullSize_ - fullWrite_);
    float *at = fullRing_ + fullWrite_;
    kernels_->filter(filterMatrix_, filter_, filterState_, input, first, at);
    std::memcpy(at + fullSize_, at, static_cast<size_t>(first) * sizeof(float));
    if (first < frames) {
      kernels_->filter(filterMatrix_, filter_, filterState_, input + first, frames - first,
                       fullRing_);
      std::memcpy(fullRing_ + fullSize_, fullRing_,
                  static_cast<size_t>(frames - first) * sizeof(float));
    }
    const float *filtered = fullRing_ + fullWrite_;
    fullWrite_ = (fullWrite_ + frames) & (fullSize_ - 1);
    int picked = 0;
    for (int i = decimation_ - 1 - phase_; i < frames; i += decimation_, ++picked) {
      ring_[write_] = ring_[write_ + kRing] = filtered[i];
      write_ = (write_ + 1) & (kRing - 1);
    }
    phase_ += frames - picked * decimation_;
  }
  sinceAnalysis_ += frames;
  if (sinceAnalysis_ >= hopFrames_) {
    sinceAnalysis_ = 0;
    if (quiet_)
      ++analyses_;
    else
      analyse();
  }
}

void PitchTracker::fullRateDifferences(int lag, int count, int window, float *out) const {
  // The window ends with the newest sample.
  const float *window0 = fullRing_ + fullWrite_ + fullSize_ - window;
  kernels_->differencesAt(window0, window, lag, count, out);
}

void PitchTracker::analyse() {
  ++analyses_;
  const float *newest = ring_ + write_ + kRing - 1;
  const float level =
      kernels_->sumOfSquares(newest + 1 - minWindow_, minWindow_) / static_cast<float>(minWindow_);

  // Cumulative mean normalized difference, each lag over its window: the sums of the hop
  // that entered, by lag, and the window sums from those of its last hops.
  const int lags = maxLag_ + 1;
  kernels_->sumEnteredHop(newest + 1 - hopSamples_, hopSamples_, lags, hopSums_[hop_]);
  kernels_->windowDifferences(&hopSums_[0][0], kHopRing, kLagSlots, hop_, hopsOfLag_, lags,
                              inverseWindow_, sums_, difference_);
  kernels_->normalize(difference_, cumulative_, lags);
  hop_ = (hop_ + 1) % kHopRing;

  // The first dip below the threshold, followed down to its minimum; else the deepest.
  // Eight lags at a time are passed over while none is below (a test in vector lanes). The
  // normalized differences are positive numbers, ordered as their bits are as integers,
  // which 32-bit ARM compares far more cheaply than floats.
  const auto key = [this](int lag) { return std::bit_cast<int32_t>(difference_[lag]); };
  constexpr int32_t kDipKey = std::bit_cast<int32_t>(kDipThreshold);
  int from = minLag_;
  for (; from + 8 <= maxLag_ + 1; from += 8) {
    bool below = false;
    for (int j = 0; j < 8; ++j) below |= key(from + j) < kDipKey;
    if (below) break;
  }
  int best = -1;
  for (int lag = from; lag <= maxLag_; ++lag) {
    if (key(lag) >= kDipKey) continue;
    while (lag < maxLag_ && key(lag + 1) < key(lag)) ++lag;
    best = lag;
    break;
  }
  if (best < 0) {
    best = minLag_;
    for (int lag = minLag_ + 1; lag <= maxLag_; ++lag)
      if (key(lag) < key(best)) best = lag;
  }
  // Strong low harmonics (a first formant on them) make a shallow dip before the period,
  // whose own dip is then far deeper: the first far deeper dip further on is the period.
  // A dip already near zero is the period itself, whose multiples dip as deep.
  for (int round = 0; round < 2 && difference_[best] > kShallowDip; ++round) {
    const int32_t deeper = std::bit_cast<int32_t>(kDeeperShare * difference_[best]);
    int found = -1;
    for (int lag = best + 1; lag <= maxLag_; ++lag) {
      if (key(lag) >= deeper) continue;
      while (lag < maxLag_ && key(lag + 1) < key(lag)) ++lag;
      found = lag;
      break;
    }
    if (found < 0) break;
    best = found;
  }
  aperiodicity_ = difference_[best];

  const bool periodic = voiced_ ? aperiodicity_ < kVoicedOff && level > kLevelOff
                                : aperiodicity_ < kVoicedOn && level > kLevelOn;
  voiced_ = periodic;
  if (!voiced_) return;

  // Refinement at the full rate: the three lags around the decimated dip's minimum, placed
  // first by a parabola through the decimated dip, over the shortest window.
  const int window = decimation_ * minWindow_;
  const float below = difference_[best - 1], here = difference_[best],
              above = difference_[best + 1];
  const float bend = below - 2.0f * here + above;
  const float coarse = bend > 0.0f ? std::clamp(0.5f * (below - above) / bend, -0.5f, 0.5f) : 0.0f;
  int centre = static_cast<int>(
      std::lround((static_cast<float>(best) + coarse) * static_cast<float>(decimation_)));
  float values[3];
  fullRateDifferences(centre - 1, 3, window, values);
  // Walk to the full-rate minimum, which lies within one decimated lag of the coarse one.
  const int lowest = decimation_ * (minLag_ - 1) + 1, highest = decimation_ * (maxLag_ + 1) - 1;
  for (int step = 0; step < 2 * decimation_; ++step) {
    if (values[0] < values[1] && centre - 2 >= lowest) {
      --centre;
      values[2] = values[1];
      values[1] = values[0];
      fullRateDifferences(centre - 1, 1, window, values);
    } else if (values[2] < values[1] && centre + 2 <= highest) {
      ++centre;
      values[0] = values[1];
      values[1] = values[2];
      fullRateDifferences(centre + 1, 1, window, values + 2);
    } else {
      break;
    }
  }
  const float curvature = values[0] - 2.0f * values[1] + values[2];
  float offset = curvature > 0.0f ? 0.5f * (values[0] - values[2]) / curvature : 0.0f;
  offset = std::clamp(offset, -0.5f, 0.5f);
  hz_ = sampleRate_ / (static_cast<float>(centre) + offset);
}

} // namespace cobaltmouth::carrier
