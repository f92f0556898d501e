// SPDX-License-Identifier: MIT
// The pitch tracker on synthetic voices of known pitch: steady vowels across the range,
// glides and vibrato, noise at 20 dB SNR, voiced and unvoiced stretches, and pitch steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "carrier/pitch_tracker.h"
#include "tests/support/synthetic_voice.h"

namespace {

using cobaltmouth::carrier::PitchTracker;
using testing_support::synthesizeVoice;
using testing_support::VoiceRecipe;
using testing_support::VoiceTake;
using testing_support::Vowel;

struct Analysis {
  size_t frame; // frames heard when it ran
  bool voiced;
  double hz;
};

std::vector<Analysis> track(const VoiceTake &take, double rate) {
  PitchTracker tracker;
  tracker.setSampleRate(static_cast<float>(rate));
  std::vector<Analysis> out;
  size_t at = 0;
  while (at < take.samples.size()) {
    const int n =
        std::min(tracker.framesToNextAnalysis(), static_cast<int>(take.samples.size() - at));
    const uint32_t before = tracker.analyses();
    tracker.push(take.samples.data() + at, n);
    at += static_cast<size_t>(n);
    if (tracker.analyses() != before) out.push_back({at, tracker.voiced(), tracker.hz()});
  }
  return out;
}

double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

double median(std::vector<double> v) {
  if (v.empty()) return 1e9;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Accuracy over the analyses whose last `steadyFor` seconds were all voiced. Each is
// compared with the true pitch one period before it, the middle of what it looked at.
struct Accuracy {
  double medianCents = 1e9;
  double octaveErrorShare = 1.0;
  double voicedShare = 0.0;
  size_t frames = 0;
};

Accuracy accuracy(const VoiceTake &take, const std::vector<Analysis> &analyses, double rate,
                  double steadyFor = 0.03) {
  const auto span = static_cast<size_t>(steadyFor * rate);
  std::vector<double> errors;
  size_t octave = 0, voiced = 0, frames = 0;
  for (const Analysis &a : analyses) {
    if (a.frame < span + 1) continue;
    bool steady = true;
    for (size_t i = a.frame - span; i < a.frame && steady; ++i) steady = take.hz[i] > 0.0;
    if (!steady) continue;
    ++frames;
    if (!a.voiced) continue;
    ++voiced;
    const double now = take.hz[a.frame - 1];
    const size_t back = std::min(a.frame - 1, static_cast<size_t>(rate / now));
    const double error = cents(a.hz, take.hz[a.frame - 1 - back]);
    if (std::fabs(error) > 600.0) ++octave;
    errors.push_back(std::fabs(error));
  }
  Accuracy result;
  result.frames = frames;
  if (frames == 0) return result;
  result.medianCents = median(errors);
  result.octaveErrorShare =
      voiced > 0 ? static_cast<double>(octave) / static_cast<double>(voiced) : 1.0;
  result.voicedShare = static_cast<double>(voiced) / static_cast<double>(frames);
  return result;
}

struct Steady {
  double hz;
  Vowel vowel;
  double snrDb;
};

// Median error at most 10 cents, octave errors on at most 1 % of frames, at least 95 % of
// steady voiced frames found voiced, with and without noise, low and high voices.
TEST(PitchTracker, SteadyVowelsAreMeasuredWithinTenCents) {
  const double rate = 44100.0;
  const Steady cases[] = {
      {80, Vowel::A, 1000},  {80, Vowel::U, 20},    {110, Vowel::I, 1000}, {150, Vowel::O, 20},
      {196, Vowel::E, 1000}, {220, Vowel::A, 20},   {330, Vowel::I, 20},   {440, Vowel::U, 1000},
      {523, Vowel::A, 20},   {660, Vowel::E, 1000}, {800, Vowel::O, 20},   {800, Vowel::I, 1000},
  };
  for (const Steady &c : cases) {
    SCOPED_TRACE(testing::Message() << c.hz << " Hz, vowel " << static_cast<int>(c.vowel)
                                    << ", SNR " << c.snrDb << " dB");
    VoiceRecipe recipe;
    recipe.rate = rate;
    recipe.seconds = 0.5;
    recipe.vowel = c.vowel;
    recipe.snrDb = c.snrDb;
    const double hz = c.hz;
    recipe.pitch = [hz](double) { return hz; };
    const VoiceTake take = synthesizeVoice(recipe);
    const Accuracy a = accuracy(take, track(take, rate), rate);
    ASSERT_GT(a.frames, 100u);
    std::printf("%4.0f Hz vowel %d SNR %4.0f dB: median %.2f ct, octave errors %.3f, voiced %.3f\n",
                c.hz, static_cast<int>(c.vowel), c.snrDb, a.medianCents, a.octaveErrorShare,
                a.voicedShare);
    EXPECT_LE(a.medianCents, 10.0);
    EXPECT_LE(a.octaveErrorShare, 0.01);
    EXPECT_GE(a.voicedShare, 0.95);
  }
}

// The same at the other common rates, where the tracker decimates by other factors.
TEST(PitchTracker, OtherRatesMeasureAsWell) {
  for (const double rate : {22050.0, 48000.0, 96000.0}) {
    SCOPED_TRACE(rate);
    for (const double hz : {90.0, 250.0, 700.0}) {
      SCOPED_TRACE(hz);
      VoiceRecipe recipe;
      recipe.rate = rate;
      recipe.seconds = 0.4;
      recipe.snrDb = 20;
      recipe.pitch = [hz](double) { return hz; };
      const VoiceTake take = synthesizeVoice(recipe);
      const Accuracy a = accuracy(take, track(take, rate), rate);
      EXPECT_LE(a.medianCents, 10.0);
      EXPECT_LE(a.octaveErrorShare, 0.01);
      EXPECT_GE(a.voicedShare, 0.95);
    }
  }
}

// A glide over two octaves and a vibrato of half a semitone at 5.5 Hz, both noisy.
TEST(PitchTracker, GlidesAndVibratoAreFollowed) {
  const double rate = 44100.0;
  struct Moving {
    const char *name;
    double (*pitch)(double);
  };
  const Moving cases[] = {
      {"glide up", [](double t) { return 100.0 * std::exp2(2.0 * t); }},
      {"glide down", [](double t) { return 600.0 * std::exp2(-2.0 * t); }},
      {"vibrato",
       [](double t) { return 220.0 * std::exp2(0.5 / 12.0 * std::sin(2 * M_PI * 5.5 * t)); }},
  };
  for (const Moving &c : cases) {
    SCOPED_TRACE(c.name);
    VoiceRecipe recipe;
    recipe.rate = rate;
    recipe.seconds = 1.0;
    recipe.vowel = Vowel::A;
    recipe.snrDb = 20;
    recipe.pitch = c.pitch;
    const VoiceTake take = synthesizeVoice(recipe);
    const Accuracy a = accuracy(take, track(take, rate), rate);
    EXPECT_LE(a.medianCents, 15.0);
    EXPECT_LE(a.octaveErrorShare, 0.01);
    EXPECT_GE(a.voicedShare, 0.95);
  }
}

// A phrase of sung notes between silences and breaths: the voicing agrees with the truth
// (taken 5 ms back, where the tracker's window is centred) on at least 95 % of analyses.
TEST(PitchTracker, VoicingAgreesWithTheTruth) {
  const double rate = 44100.0;
  VoiceRecipe recipe;
  recipe.rate = rate;
  recipe.seconds = 1.6;
  recipe.snrDb = 30;
  recipe.breath = 0.02;
  recipe.pitch = [](double t) {
    if (t < 0.1) return 0.0;
    if (t < 0.4) return 180.0;
    if (t < 0.55) return 0.0;
    if (t < 0.9) return 260.0;
    if (t < 1.1) return 0.0;
    if (t < 1.45) return 140.0;
    return 0.0;
  };
  const VoiceTake take = synthesizeVoice(recipe);
  const std::vector<Analysis> analyses = track(take, rate);
  const auto back = static_cast<size_t>(0.005 * rate);
  size_t agree = 0, counted = 0;
  for (const Analysis &a : analyses) {
    if (a.frame <= back) continue;
    ++counted;
    agree += (take.hz[a.frame - back] > 0.0) == a.voiced ? 1u : 0u;
  }
  ASSERT_GT(counted, 500u);
  EXPECT_GE(static_cast<double>(agree) / static_cast<double>(counted), 0.95);
  // The silences themselves are never taken for a voice.
  for (const Analysis &a : analyses) {
    if (a.frame > static_cast<size_t>(0.58 * rate) && a.frame < static_cast<size_t>(0.88 * rate)) {
      EXPECT_TRUE(a.voiced) << a.frame;
    }
  }
}

// The time from a step in pitch to the first analysis from which on every estimate is
// within 50 cents of the new pitch: at most 12 ms for steps between the pitches of a
// singing voice above 150 Hz.
TEST(PitchTracker, APitchStepIsSeenWithinTwelveMilliseconds) {
  const double rate = 44100.0;
  const double stepAt = 0.3;
  struct Step {
    double from, to, limitMs;
  };
  const Step steps[] = {{220, 330, 12}, {330, 220, 12}, {200, 400, 12},
                        {400, 200, 12}, {150, 175, 12}, {600, 900, 12}};
  for (const Step &s : steps) {
    SCOPED_TRACE(testing::Message() << s.from << " to " << s.to << " Hz");
    VoiceRecipe recipe;
    recipe.rate = rate;
    recipe.seconds = 0.5;
    recipe.pitch = [s, stepAt](double t) { return t < stepAt ? s.from : s.to; };
    const VoiceTake take = synthesizeVoice(recipe);
    const std::vector<Analysis> analyses = track(take, rate);
    const auto step = static_cast<size_t>(stepAt * rate);
    size_t settled = take.samples.size();
    for (const Analysis &a : analyses) {
      if (a.frame <= step) continue;
      const bool there = a.voiced && std::fabs(cents(a.hz, s.to)) <= 50.0;
      if (!there)
        settled = take.samples.size();
      else if (settled == take.samples.size())
        settled = a.frame;
    }
    ASSERT_LT(settled, take.samples.size());
    const double latencyMs = 1000.0 * static_cast<double>(settled - step) / rate;
    RecordProperty("latency", std::to_string(latencyMs));
    std::printf("step %.0f -> %.0f Hz: %.2f ms\n", s.from, s.to, latencyMs);
    EXPECT_LE(latencyMs, s.limitMs);
  }
}

// Silence, non-numbers and a click are no voice; after them a voice is found again.
TEST(PitchTracker, SilenceAndBadInputAreUnvoiced) {
  PitchTracker tracker;
  tracker.setSampleRate(44100.0f);
  std::vector<float> block(4096, 0.0f);
  block[100] = NAN;
  block[200] = INFINITY;
  block[300] = 1.0f;
  for (size_t at = 0; at < block.size();) {
    const int n = tracker.framesToNextAnalysis();
    tracker.push(block.data() + at, std::min(n, static_cast<int>(block.size() - at)));
    at += static_cast<size_t>(n);
    EXPECT_FALSE(tracker.voiced()) << at;
  }
  for (int i = 0; i < 200; ++i) tracker.push(nullptr, tracker.framesToNextAnalysis());
  EXPECT_FALSE(tracker.voiced());
  VoiceRecipe recipe;
  recipe.pitch = [](double) { return 300.0; };
  recipe.seconds = 0.1;
  const VoiceTake take = synthesizeVoice(recipe);
  for (size_t at = 0; at < take.samples.size();) {
    const int n =
        std::min(tracker.framesToNextAnalysis(), static_cast<int>(take.samples.size() - at));
    tracker.push(take.samples.data() + at, n);
    at += static_cast<size_t>(n);
  }
  EXPECT_TRUE(tracker.voiced());
  EXPECT_NEAR(cents(tracker.hz(), 300.0), 0.0, 10.0);
}

// With no input at all (the instrument played from its keys) the voice is let go at once,
// the analyses keep their clock, and a voice that comes back is found again.
TEST(PitchTracker, NoInputLetsTheVoiceGoAndKeepsTheClock) {
  PitchTracker tracker;
  tracker.setSampleRate(44100.0f);
  VoiceRecipe recipe;
  recipe.pitch = [](double) { return 220.0; };
  recipe.seconds = 0.1;
  const VoiceTake take = synthesizeVoice(recipe);
  const auto sing = [&] {
    for (size_t at = 0; at < take.samples.size();) {
      const int n =
          std::min(tracker.framesToNextAnalysis(), static_cast<int>(take.samples.size() - at));
      tracker.push(take.samples.data() + at, n);
      at += static_cast<size_t>(n);
    }
  };
  sing();
  ASSERT_TRUE(tracker.voiced());
  for (int hop = 0; hop < 5; ++hop) {
    const uint32_t before = tracker.analyses();
    const int n = tracker.framesToNextAnalysis();
    EXPECT_GT(n, 0);
    tracker.push(nullptr, n);
    EXPECT_EQ(tracker.analyses(), before + 1);
    EXPECT_FALSE(tracker.voiced());
  }
  sing();
  EXPECT_TRUE(tracker.voiced());
  EXPECT_NEAR(cents(tracker.hz(), 220.0), 0.0, 10.0);
}

} // namespace
