// SPDX-License-Identifier: MIT
// A time-domain pitch tracker for the voice, 70 Hz to 1000 Hz.
//
// The input is low-passed and decimated to about 11 kHz. Every millisecond the cumulative mean
// normalized difference function of the newest samples is brought up to date, each lag over
// a window of at least 5 ms and at least one period, so a new pitch is seen two periods after
// it starts; each window's sum is summed from the sums of its hops, each taken once, as the hop
// entered. The first dip below a threshold is the period (which avoids octave-down errors); it is
// refined at the full rate around that lag, where a parabola through three lags fits the smooth
// low-passed difference closely. Voicing has hysteresis on both the dip's depth and the level. All
// storage is fixed: nothing is allocated after construction. With no input at all the history is
// silence and the analyses are not run: they could find no voice.
#pragma once

#include <cstdint>

#include "carrier/pitch_kernels.h"

namespace cobaltmouth::carrier {

inline constexpr float kTrackLowestHz = 70.0f;
inline constexpr float kTrackHighestHz = 1000.0f;

class PitchTracker {
public:
  PitchTracker();
  // Host thread: analyses with these kernels from now on, instead of the fastest this
  // processor runs (tests and benchmarks compare them); the history is forgotten.
  void useKernels(const PitchKernels &kernels);

  // Host or audio thread, never concurrently with push: the rate (1 Hz to 768 kHz) and a
  // reset.
  void setSampleRate(float sampleRate);
  // Forgets the input heard so far: unvoiced, the history silent.
  void reset();

  // Audio thread: takes `frames` mono samples (null: no input, which forgets the history
  // and costs next to nothing). At most framesToNextAnalysis() frames at once, so the caller
  // can act on every analysis.
  void push(const float *input, int frames);
  // Frames the next push may take before the tracker analyses again.
  int framesToNextAnalysis() const { return hopFrames_ - sinceAnalysis_; }

  bool voiced() const { return voiced_; }
  // The last voiced pitch in Hz (0 before the first).
  float hz() const { return hz_; }
  // Depth of the last analysis's dip: 0 perfectly periodic, near 1 noise.
  float aperiodicity() const { return aperiodicity_; }
  // Analyses run since reset; a caller sees a new estimate when this moves.
  uint32_t analyses() const { return analyses_; }

private:
  void analyse();
  // The history silent and unvoiced; the clock and the last pitch stay.
  void clearHistory();
  // Squared difference per sample between the newest `window` full-rate samples and those
  // `lag`, `lag` + 1, ... earlier, for `count` lags (1 to 3), into `out`.
  void fullRateDifferences(int lag, int count, int window, float *out) const;

  // Decimated history, written twice so the newest kRing samples are always contiguous;
  // the same at the full rate, whose ring is as long as the rate needs (fullSize_, a power
  // of two up to kFullRing), so it stays small in the cache.
  static constexpr int kRing = 1024;
  static constexpr int kFullRing = 32768;
  static constexpr int kMaxLag = 256;
  // Room for lags up to kMaxLag + 1 in whole blocks of kLagBlock (the most lags the hop's
  // sums take at once, pitch_kernel.h), and for the cumulative sum's four chains.
  static constexpr int kLagBlock = 32;
  static constexpr int kLagSlots = kMaxLag + 2 * kLagBlock;

  const PitchKernels *kernels_;
  float sampleRate_ = 44100.0f;
  int decimation_ = 4;
  float decimatedRate_ = 11025.0f;
  int minLag_ = 11, maxLag_ = 158, minWindow_ = 55, hopSamples_ = 11, hopFrames_ = 44;
  int fullSize_ = 1024;
  // The low-pass and its block form for the kernels' lanes; its state.
  FilterCoefficients filter_;
  float filterMatrix_[kFilterMatrixFloats] = {};
  float filterState_[kFilterStates] = {};
  int phase_ = 0;         // full-rate frames into the current decimation step
  int sinceAnalysis_ = 0; // full-rate frames since the last analysis
  int write_ = 0;         // next decimated slot
  int fullWrite_ = 0;     // next full-rate slot
  bool voiced_ = false;
  float hz_ = 0.0f;
  float aperiodicity_ = 1.0f;
  uint32_t analyses_ = 0;
  bool quiet_ = true; // the history is all silence
  float difference_[kLagSlots] = {};
  float cumulative_[kLagSlots] = {};
  // Each lag's window in hops (at most kMostWindowHops) and one over its length in samples;
  // the window sums the kernels may slide; the sums of the last hops, by lag, and of the one
  // that left the longest window.
  static constexpr int kHopRing = kMostWindowHops + 1;
  int hopsOfLag_[kLagSlots] = {};
  float inverseWindow_[kLagSlots] = {};
  double sums_[kLagSlots] = {};
  float hopSums_[kHopRing][kLagSlots] = {};
  int hop_ = 0;
  // The newest input made finite, where it was not, before it is filtered: the most a push
  // takes (the hop at the highest rate, 70 times 11 frames).
  static constexpr int kMostPush = 1024;
  float finite_[kMostPush] = {};
  float ring_[2 * kRing] = {};
  float fullRing_[2 * kFullRing] = {};
};

} // namespace cobaltmouth::carrier
