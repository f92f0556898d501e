// SPDX-License-Identifier: MIT
// The lane-parallel engine against the plain scalar reference, over several seconds of audio
// with changing parameters, block sizes, band counts and Hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

#include "reference_vocoder.h"
#include "vocoder/factory_programs.h"
#include "vocoder_fixture.h"

namespace vocoder_test {
namespace {

using namespace cobaltmouth;

// Writes the parameters due before block `block`, which starts at frame `at` of `total`.
using BlockChanges = std::function<void(Engine &engine, int block, int at, int total)>;

// Largest difference between engine and reference over the whole run. The reference derives
// everything from the plain values the engine holds at each block.
// With `withCarrier` a saw chord is published before every block on the bus the engine
// reads, so the "Synth" source vocodes it; otherwise the bus stays silent.
double runAgainstReference(VocodeBlock kernel, const BlockChanges &changes, float rate, int seconds,
                           bool withCarrier = false) {
  Engine engine = withCarrier ? Engine::withOwnLink(1024, rate) : Engine(1024, rate);
  engine.plugin.useKernel(kernel);
  reference::ReferenceVocoder ref(rate);
  const int total = static_cast<int>(rate) * seconds;
  const std::vector<float> voice = speechLike(total, rate);
  const std::vector<float> other = sine(total, 220.0f, 0.2f, rate);
  const std::vector<float> silence(1024, 0.0f);
  const int blockSizes[] = {256, 64, 1000, 17, 512};
  double worst = 0.0;
  int block = 0;
  for (int at = 0; at < total; ++block) {
    const int frames = std::min(blockSizes[block % 5], total - at);
    changes(engine, block, at, total);
    std::vector<float> left(voice.begin() + at, voice.begin() + at + frames);
    std::vector<float> right(other.begin() + at, other.begin() + at + frames);
    Stereo carrier{std::vector<float>(silence.begin(), silence.begin() + frames),
                   std::vector<float>(silence.begin(), silence.begin() + frames)};
    if (withCarrier) {
      carrier = sawChord(frames, rate, at);
      engine.publish(static_cast<int>(std::lround(engine.plugin.plainValue(kBus))) + 1,
                     carrier.left, carrier.right);
    }
    const Stereo out = engine.render(left, right);
    float plain[kParamCount];
    for (int i = 0; i < kParamCount; ++i) plain[i] = engine.plugin.plainValue(i);
    std::vector<float> refLeft(static_cast<size_t>(frames));
    std::vector<float> refRight(static_cast<size_t>(frames));
    ref.render(plain, left.data(), right.data(), carrier.left.data(), carrier.right.data(),
               refLeft.data(), refRight.data(), frames);
    for (size_t i = 0; i < refLeft.size(); ++i) {
      worst = std::max(worst, double(std::fabs(out.left[i] - refLeft[i])));
      worst = std::max(worst, double(std::fabs(out.right[i] - refRight[i])));
    }
    at += frames;
  }
  return worst;
}

// Sets every parameter before every block, from the part of `settings` the block falls in.
double runAgainstReference(VocodeBlock kernel, const std::vector<std::vector<float>> &settings,
                           float rate, int seconds, bool withCarrier = false) {
  const auto setAll = [&settings](Engine &engine, int, int at, int total) {
    const auto &values =
        settings[static_cast<size_t>(at * static_cast<long>(settings.size()) / total)];
    for (int i = 0; i < kParamCount; ++i) engine.set(i, values[static_cast<size_t>(i)]);
  };
  return runAgainstReference(kernel, setAll, rate, seconds, withCarrier);
}

std::vector<float> programValues(int program) {
  std::vector<float> v(kParamCount);
  for (int i = 0; i < kParamCount; ++i) v[static_cast<size_t>(i)] = kProgramValues[i][program];
  return v;
}

// Every dispatch path of the target, each called directly whatever the engine would pick:
// the baseline kernel always, the wider ones where this processor runs them (ctest runs the
// 32-bit ARM tree under processors with and without NEON). A path the processor cannot run
// is named in the output as skipped.
struct KernelPath {
  const char *name;
  VocodeBlock kernel;
};

std::vector<KernelPath> kernels() {
  std::vector<KernelPath> k{{"baseline", &portable::vocodeBlock}};
  [[maybe_unused]] const auto addIf = [&k](bool runs, KernelPath path) {
    if (runs)
      k.push_back(path);
    else
      std::printf("kernel path %s skipped: this processor cannot run it\n", path.name);
  };
#if defined(__x86_64__)
  __builtin_cpu_init();
  addIf(__builtin_cpu_supports("avx2"), {"avx2", &avx2::vocodeBlock});
#endif
#if defined(__arm__) && !defined(__aarch64__)
  addIf(fastestVocodeBlock() == &neon::vocodeBlock, {"neon", &neon::vocodeBlock});
#endif
  return k;
}

class ReferenceAgreement : public ::testing::TestWithParam<KernelPath> {};

TEST_P(ReferenceAgreement, FactoryProgramsWithNoiseCarriers) {
  std::vector<std::vector<float>> settings;
  for (int p = 0; p < kProgramCount; ++p) {
    std::vector<float> v = programValues(p);
    // Without a sender the bus is silent; the noise sources give the bands a carrier.
    v[kSource] = p % 2 == 0 ? 2.0f : 1.0f;
    settings.push_back(v);
  }
  EXPECT_LT(runAgainstReference(GetParam().kernel, settings, 44100.0f, 10), 1e-4);
}

TEST_P(ReferenceAgreement, FactoryProgramsWithABusCarrier) {
  std::vector<std::vector<float>> settings;
  for (int p = 0; p < kProgramCount; ++p) settings.push_back(programValues(p));
  EXPECT_LT(runAgainstReference(GetParam().kernel, settings, 44100.0f, 10, true), 1e-4);
}

TEST_P(ReferenceAgreement, ExtremesHoldAndBandChanges) {
  std::vector<float> base = programValues(0);
  base[kSource] = 2;
  std::vector<std::vector<float>> settings;
  auto with = [&](std::initializer_list<std::pair<int, float>> changes) {
    std::vector<float> v = base;
    for (auto [i, x] : changes) v[static_cast<size_t>(i)] = x;
    settings.push_back(v);
  };
  with({{kDrive, 100}, {kOut, 12}, {kMicGain, 36}, {kCarrier, 12}});
  with({{kHold, 1}, {kBands, 0}});
  with({{kHold, 1}, {kBands, 2}, {kFormant, 12}});
  with({{kBands, 1}, {kFocus, 100}, {kAttack, 0.5f}, {kRelease, 5}, {kWidth, 0}});
  with({{kFocus, 0}, {kFormant, -12}, {kAttack, 100}, {kRelease, 800}, {kDry, 100}});
  with({{kMic, 0}, {kCons, 100}, {kLow, 12}, {kLoMid, -12}, {kHiMid, 12}, {kHigh, -12}});
  with({{kMic, 1}, {kSource, 1}, {kGate, -20}, {kCons, 0}});
  EXPECT_LT(runAgainstReference(GetParam().kernel, settings, 44100.0f, 7), 1e-4);
}

TEST_P(ReferenceAgreement, OtherSampleRates) {
  std::vector<float> v = programValues(6);
  v[kSource] = 2;
  EXPECT_LT(runAgainstReference(GetParam().kernel, {v}, 22050.0f, 2), 1e-4);
  EXPECT_LT(runAgainstReference(GetParam().kernel, {v}, 96000.0f, 2), 1e-4);
}

// One parameter at a time, with blocks between that change nothing: what the engine keeps
// from earlier blocks must follow every change as the reference, deriving afresh, does.
TEST_P(ReferenceAgreement, FollowsEachParameterChangedInTurn) {
  const auto oneAtATime = [](Engine &engine, int block, int, int) {
    if (block == 0) {
      engine.set(kSource, 1); // noise carries the bands while the bus is silent
      return;
    }
    if (block % 3 == 0) return;
    const int step = block / 3 * 2 + block % 3;
    const int index = step % kParamCount;
    const tov::ParamSpec &spec = engine.plugin.parameterSpec(index);
    // Through each parameter's range: its ends, and points between.
    const float fractions[] = {1.0f, 0.0f, 0.7f, 0.3f};
    float value = spec.min + fractions[step / kParamCount % 4] * (spec.max - spec.min);
    if (index == kSource) value = value < 1.0f ? 1.0f : value;
    if (index == kHold && block > 300) value = 0.0f; // hold on for a while, not to the end
    // A new bus is joined a host block behind its newest frame, which the reference, fed the
    // block's own carrier, does not model; the reader's tests follow bus changes.
    if (index == kBus) return;
    engine.set(index, value);
  };
  EXPECT_LT(runAgainstReference(GetParam().kernel, oneAtATime, 44100.0f, 5, true), 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Kernels, ReferenceAgreement, ::testing::ValuesIn(kernels()),
                         [](const ::testing::TestParamInfo<KernelPath> &path) {
                           return std::string(path.param.name);
                         });

// Each kernel raises the block's peaks for the meters: the microphone's largest magnitude
// with a NaN counting as nothing, the carrier's, and the largest output it wrote; in whole
// lanes and in the frames past them.
class KernelPeaks : public ::testing::TestWithParam<KernelPath> {};

TEST_P(KernelPeaks, RaisesInputCarrierAndOutputPeaks) {
  constexpr int kFrames = 37;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> micLeft(kFrames, 0.125f);
  std::vector<float> micRight(kFrames, -0.0625f);
  micLeft[3] = nan;
  micRight[5] = -0.5f;
  micLeft[kFrames - 1] = nan;
  std::vector<float> carrierLeft(kFrames, 0.25f);
  std::vector<float> carrierRight(kFrames, 0.0f);
  carrierRight[kFrames - 2] = -0.75f;
  std::vector<float> outLeft(kFrames), outRight(kFrames);
  FrameSettings settings;
  settings.dryAmount = 1.0f;
  FrameChannels channels{
      micLeft.data(),  micRight.data(), carrierLeft.data(), carrierRight.data(), outLeft.data(),
      outRight.data(), kFrames};
  BandState bands;
  MicState mic;
  SignalPeaks peaks;
  peaks.output = 1.0e-9f; // raised, never lowered
  GetParam().kernel(settings, channels, bands, mic, peaks);
  EXPECT_EQ(peaks.input, 0.5f);
  EXPECT_EQ(peaks.carrier, 0.75f);
  float written = 0.0f;
  for (int i = 0; i < kFrames; ++i)
    written = std::max({written, std::fabs(outLeft[size_t(i)]), std::fabs(outRight[size_t(i)])});
  EXPECT_GT(written, 0.0f);
  EXPECT_EQ(peaks.output, written);
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelPeaks, ::testing::ValuesIn(kernels()),
                         [](const ::testing::TestParamInfo<KernelPath> &path) {
                           return std::string(path.param.name);
                         });

// The engine runs the widest kernel the processor has, and every one of them is among the
// paths above.
TEST(KernelPaths, TheEngineRunsTheWidestPathTested) {
  const std::vector<KernelPath> paths = kernels();
  EXPECT_EQ(fastestVocodeBlock(), paths.back().kernel) << "the engine picks " << paths.back().name;
#if defined(__x86_64__)
  __builtin_cpu_init();
  EXPECT_EQ(paths.size(), __builtin_cpu_supports("avx2") ? 2u : 1u);
#endif
}

} // namespace
} // namespace vocoder_test
