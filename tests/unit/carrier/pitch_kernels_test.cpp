// SPDX-License-Identifier: MIT
// Every pitch-tracker kernel this processor runs (the baseline's, AVX2, 32-bit ARM NEON)
// against a plain double-precision evaluation of the same sums, over lengths that leave
// every kind of remainder past the last whole vector; and the tracker with each kernel
// following one phrase as it does with the baseline's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "carrier/pitch_kernels.h"
#include "carrier/pitch_tracker.h"
#include "tests/support/synthetic_voice.h"

namespace {

using namespace cobaltmouth::carrier;

// Feeds identical, repeatable input to each kernel set the processor can run and compares the
// results with references worked out beside the call. The first five numeric tests take their
// reference from the definition, in a plain loop; the last test runs a whole tracker and takes the
// first set in the list as its reference, a place the opening test pins down. Several output
// buffers start at -1, which no correct result can be, so an element left unwritten fails. A trace
// with the set's name tells which one went wrong.
std::vector<const PitchKernels *> kernels() {
  const PitchKernels *found[kMostPitchKernels];
  const int count = runnablePitchKernels(found);
  return {found, found + count};
}

// A noisy tone, so no two lags' sums are alike.
std::vector<float> signal(size_t n, uint32_t seed) {
  std::vector<float> x(n);
  for (size_t i = 0; i < n; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, so a given length and seed produce the same samples
    // on every run.
    seed = seed * 1664525u + 1013904223u;
    // Read as signed and divided by 2^31, the seed lies in [-1, 1), so the noise stays within 0.1
    // and the whole signal within about 0.5.
    x[i] = static_cast<float>(0.4 * std::sin(0.07 * static_cast<double>(i)) +
                              0.1 * static_cast<int32_t>(seed) / 2147483648.0);
  }
  return x;
}

void expectClose(double actual, double expected, const char *what, int index) {
  // The tolerance is relative, with a tiny floor for expected values near zero: an expected 50 may
  // be off by about 0.001.
  EXPECT_NEAR(actual, expected, 2e-5 * std::fabs(expected) + 1e-9) << what << " " << index;
}

TEST(PitchKernels, TheBaselineComesFirstAndTheFastestIsRunnable) {
  const std::vector<const PitchKernels *> all = kernels();
  ASSERT_FALSE(all.empty());
  EXPECT_STREQ(all.front()->name, "portable");
  // Compares addresses, not names: the fastest set must be the very object that ends the list.
  EXPECT_EQ(&fastestPitchKernels(), all.back());
}

// The low-pass ahead of the decimation, in whole blocks and single samples, against the
// blocker and the two sections run one sample at a time in doubles; pieces of every length
// leave every kind of remainder, and the state carries from one piece to the next.
TEST(PitchKernels, TheFilterInBlocksIsTheFilterSampleBySample) {
  FilterCoefficients c;
  c.dcPole = 0.9971f;
  const float b0[2] = {0.0451f, 0.0512f}, a1[2] = {-1.512f, -1.717f}, a2[2] = {0.693f, 0.922f};
  for (int k = 0; k < 2; ++k) {
    // Each section has b0 = b2 and b1 = 2 * b0, which puts a double zero at the Nyquist frequency.
    // The gain at DC is close to one: for the first section 4 * 0.0451 / (1 - 1.512 + 0.693) is
    // about 0.997.
    c.b0[k] = c.b2[k] = b0[k];
    c.b1[k] = 2.0f * b0[k];
    c.a1[k] = a1[k];
    c.a2[k] = a2[k];
  }
  const std::vector<float> x = signal(3000, 9);
  std::vector<double> expected(x.size());
  // The first two entries hold the blocker's last input and output; then each section has two, 2
  // and 3 for the first, 4 and 5 for the second.
  double s[kFilterStates] = {};
  for (size_t i = 0; i < x.size(); ++i) {
    const double dc = static_cast<double>(x[i]) - s[0] + static_cast<double>(c.dcPole) * s[1];
    s[0] = static_cast<double>(x[i]);
    s[1] = dc;
    double in = dc;
    for (int k = 0; k < 2; ++k) {
      const double y = static_cast<double>(c.b0[k]) * in + s[2 + 2 * k];
      // This entry must be updated before the next one, because it reads that entry's value from
      // the previous sample.
      s[2 + 2 * k] =
          (static_cast<double>(c.b1[k]) * in + s[3 + 2 * k]) - static_cast<double>(c.a1[k]) * y;
      s[3 + 2 * k] = static_cast<double>(c.b2[k]) * in - static_cast<double>(c.a2[k]) * y;
      in = y;
    }
    expected[i] = in;
  }
  for (const PitchKernels *k : kernels()) {
    SCOPED_TRACE(k->name);
    float matrix[kFilterMatrixFloats];
    k->prepareFilter(c, matrix);
    // Set up once per kernel and kept across the pieces, so a state saved wrongly at the end of
    // one piece spoils the next.
    float state[kFilterStates] = {};
    std::vector<float> out(x.size());
    const int pieces[] = {44, 1, 3, 7, 8, 16, 5, 2};
    size_t at = 0;
    for (int p = 0; at < x.size(); ++p) {
      // The eight pieces add up to 86 samples. After 34 rounds, 76 of the 3000 remain, so the last
      // piece is cut from 16 to 13.
      const int n = std::min(pieces[p % 8], static_cast<int>(x.size() - at));
      k->filter(matrix, c, state, x.data() + at, n, out.data() + at);
      at += static_cast<size_t>(n);
    }
    for (size_t i = 0; i < x.size(); ++i)
      ASSERT_NEAR(static_cast<double>(out[i]), expected[i], 2e-5) << "sample " << i;
  }
}

TEST(PitchKernels, HopSumsAreTheSquaredDifferencesAtEachLag) {
  const std::vector<float> history = signal(600, 7);
  for (const PitchKernels *k : kernels()) {
    SCOPED_TRACE(k->name);
    for (const int samples : {1, 5, 11, 12}) {
      for (const int lags : {3, 16, 159, 161}) {
        SCOPED_TRACE(testing::Message() << samples << " samples, " << lags << " lags");
        // Results sit at index 1 to `lags`; the 64 further floats are room past the last lag.
        std::vector<float> sums(static_cast<size_t>(lags) + 64, -1.0f);
        // Starting 400 samples in leaves history for every lag: the furthest back the reference
        // reads is 400 - 161 = 239.
        const float *entered = history.data() + 400;
        k->sumEnteredHop(entered, samples, lags, sums.data());
        for (int lag = 1; lag <= lags; ++lag) {
          double expected = 0.0;
          for (int i = 0; i < samples; ++i) {
            const double d =
                static_cast<double>(entered[i]) - static_cast<double>(entered[i - lag]);
            expected += d * d;
          }
          expectClose(sums[static_cast<size_t>(lag)], expected, "lag", lag);
        }
      }
    }
  }
}

// Hop after hop into the ring, as the tracker fills it: each lag's window is the sum of its
// own number of the newest hops, the hops before the first counting nothing.
TEST(PitchKernels, WindowsSumTheirOwnNumberOfHops) {
  // One row more than the longest window, so the hop that has just left such a window is still in
  // the ring.
  constexpr int kRows = kMostWindowHops + 1, kRow = 320, kLags = 159, kHops = 80;
  const std::vector<float> hopSums = signal(static_cast<size_t>(kHops) * kRow, 3);
  // Windows of 5 hops up to lag 55, then growing by one every 11 lags, as the tracker's.
  std::vector<int> hops(kRow);
  std::vector<float> inverse(kRow);
  for (size_t lag = 0; lag < kRow; ++lag) {
    const int span = std::max(55, std::min(static_cast<int>(lag), kLags));
    // Rounds the span up to whole hops of 11: lag 55 gives 5, lag 56 gives 6 and lag 159 gives 15.
    // The inverse then turns a sum into a mean per sample, 1/55 for 5 hops.
    hops[lag] = (span + 10) / 11;
    inverse[lag] = 1.0f / static_cast<float>(11 * hops[lag]);
  }
  // Hops before the first read as zero, like the cleared ring, so incomplete windows are checked
  // too: at hop 2 a window of 5 adds hops 2, 1 and 0 and two zeros.
  const auto hopSum = [&](int hop, size_t lag) {
    // Sums of squares: never below zero.
    return hop < 0 ? 0.0f : std::fabs(hopSums[static_cast<size_t>(hop) * kRow + lag]);
  };
  for (const PitchKernels *k : kernels()) {
    SCOPED_TRACE(k->name);
    std::vector<float> ring(static_cast<size_t>(kRows) * kRow, 0.0f);
    // The kernel gets the same sums and ring at each hop, so hops must be fed in order and both
    // are cleared only between kernels.
    std::vector<double> sums(kRow, 0.0);
    for (int hop = 0; hop < kHops; ++hop) {
      const int newest = hop % kRows;
      for (size_t lag = 0; lag < kRow; ++lag)
        ring[static_cast<size_t>(newest) * kRow + lag] = hopSum(hop, lag);
      std::vector<float> difference(kRow, -1.0f);
      k->windowDifferences(ring.data(), kRows, kRow, newest, hops.data(), kLags, inverse.data(),
                           sums.data(), difference.data());
      for (size_t lag = 1; lag <= kLags; ++lag) {
        // Added up afresh at every hop, so an error that builds up in the kernel's carried sums
        // would show.
        double sum = 0.0;
        for (int j = 0; j < hops[lag]; ++j) sum += static_cast<double>(hopSum(hop - j, lag));
        const double expected = sum * static_cast<double>(inverse[lag]);
        ASSERT_NEAR(static_cast<double>(difference[lag]), expected, 1e-5 * expected + 1e-9)
            << "lag " << lag << ", hop " << hop;
      }
    }
  }
}

TEST(PitchKernels, NormalizingDividesByTheMeanSoFar) {
  for (const PitchKernels *k : kernels()) {
    SCOPED_TRACE(k->name);
    for (const int lags : {5, 158, 159, 160}) {
      SCOPED_TRACE(lags);
      const std::vector<float> noise = signal(static_cast<size_t>(lags) + 1, 11);
      std::vector<float> difference(static_cast<size_t>(lags) + 8, 0.0f);
      for (int lag = 1; lag <= lags; ++lag)
        difference[static_cast<size_t>(lag)] = 1.0f + noise[static_cast<size_t>(lag)];
      // normalize() overwrites its input, so the reference needs a copy. The values lie around 0.5
      // to 1.5, which keeps the running sum well away from zero.
      const std::vector<float> raw = difference;
      std::vector<float> cumulative(difference.size());
      k->normalize(difference.data(), cumulative.data(), lags);
      EXPECT_EQ(difference[0], 1.0f);
      double running = 0.0;
      for (int lag = 1; lag <= lags; ++lag) {
        const auto value = static_cast<double>(raw[static_cast<size_t>(lag)]);
        running += value;
        // The value over the mean of all values up to its lag: raw values 1.0 and 1.5 give 1, then
        // 1.5 * 2 / 2.5 = 1.2.
        expectClose(static_cast<double>(difference[static_cast<size_t>(lag)]),
                    value * lag / running, "lag", lag);
      }
    }
  }
}

TEST(PitchKernels, FullRateDifferencesAtOneOrThreeLags) {
  const std::vector<float> x = signal(2000, 5);
  // Far enough in for the longest lag: the earliest sample the reference reads is 900 - 600 - 2 =
  // 298.
  const float *window = x.data() + 900;
  for (const PitchKernels *k : kernels()) {
    SCOPED_TRACE(k->name);
    for (const int samples : {8, 220, 221, 227}) {
      for (const int count : {1, 3}) {
        float out[3] = {-1.0f, -1.0f, -1.0f};
        k->differencesAt(window, samples, 600, count, out);
        for (int c = 0; c < count; ++c) {
          double expected = 0.0;
          for (int i = 0; i < samples; ++i) {
            const double d =
                static_cast<double>(window[i]) - static_cast<double>(window[i - 600 - c]);
            expected += d * d;
          }
          // Here the kernel returns a mean per sample, unlike sumEnteredHop, which returns the
          // bare sum.
          expectClose(static_cast<double>(out[c]), expected / samples, "count", count);
        }
      }
    }
  }
}

TEST(PitchKernels, TheLevelIsTheSumOfSquares) {
  const std::vector<float> x = signal(100, 13);
  for (const PitchKernels *k : kernels()) {
    SCOPED_TRACE(k->name);
    for (const int n : {1, 8, 55, 57}) {
      double expected = 0.0;
      for (int i = 0; i < n; ++i)
        expected += static_cast<double>(x[static_cast<size_t>(i)] * x[static_cast<size_t>(i)]);
      expectClose(static_cast<double>(k->sumOfSquares(x.data(), n)), expected, "samples", n);
    }
  }
}

// The same phrase followed with each kernel: the same voicing, and pitches within a
// hundredth of a cent of the baseline's.
TEST(PitchKernels, EveryKernelFollowsAsTheBaselineDoes) {
  testing_support::VoiceRecipe recipe;
  recipe.seconds = 0.6;
  recipe.snrDb = 25;
  // Zero for the first 0.1 s, then a steady glide of 1.5 octaves a second, from about 166 Hz up to
  // about 280 Hz at the end.
  recipe.pitch = [](double t) { return t < 0.1 ? 0.0 : 150.0 * std::exp2(1.5 * t); };
  const testing_support::VoiceTake take = testing_support::synthesizeVoice(recipe);
  const auto follow = [&](const PitchKernels &k) {
    PitchTracker tracker;
    tracker.setSampleRate(44100.0f);
    tracker.useKernels(k);
    std::vector<double> heard;
    for (size_t at = 0; at < take.samples.size();) {
      // Pushing exactly up to the next analysis gives one reading per analysis, so the lists of
      // two kernels line up index by index; the last push takes whatever is left.
      const int n =
          std::min(tracker.framesToNextAnalysis(), static_cast<int>(take.samples.size() - at));
      tracker.push(take.samples.data() + at, n);
      at += static_cast<size_t>(n);
      heard.push_back(tracker.voiced() ? static_cast<double>(tracker.hz()) : 0.0);
    }
    return heard;
  };
  const std::vector<const PitchKernels *> all = kernels();
  const std::vector<double> baseline = follow(*all.front());
  size_t voiced = 0;
  for (const double hz : baseline) voiced += hz > 0.0 ? 1u : 0u;
  // Without enough voiced readings the comparison below would pass on zeros alone.
  ASSERT_GT(voiced, baseline.size() / 2);
  // The baseline is run again as well, which checks that a fresh tracker repeats itself.
  for (const PitchKernels *k : all) {
    SCOPED_TRACE(k->name);
    const std::vector<double> heard = follow(*k);
    ASSERT_EQ(heard.size(), baseline.size());
    for (size_t i = 0; i < heard.size(); ++i) {
      // Must stop the test on a mismatch: past it, a voiced reading has a voiced baseline, so the
      // ratio below never divides by zero.
      ASSERT_EQ(heard[i] > 0.0, baseline[i] > 0.0) << "analysis " << i;
      if (heard[i] > 0.0) {
        // In cents, so the bound is equally strict at every pitch; at 200 Hz, 0.01 cent is about
        // 0.001 Hz.
        EXPECT_NEAR(1200.0 * std::log2(heard[i] / baseline[i]), 0.0, 0.01) << i;
      }
    }
  }
}

} // namespace
