// SPDX-License-Identifier: MIT
// Every plug-in sounds the same whatever buffers a host shares among its inputs, its
// sidechain and its outputs: each sharing pattern, in both formats, against an instance
// of the same plug-in with separate buffers, fed the same way, over runs longer and
// shorter than the host announced.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "link/link_publisher.h"
#include "link/link_reader.h"
#include "tests/lv2/plugin_rigs.h"
#include "tests/support/manual_clock.h"

namespace {

using lv2test::ChoiceSetting;
using lv2test::Format;
using lv2test::PluginRig;

constexpr double kRate = 48000.0;
constexpr int kAnnounced = 256;
// Each sharing pattern in turn for runs like these: longer than announced and than the
// piece the plug-ins render through when buffers are shared, and shorter.
constexpr int kRuns[] = {256, 2100, 64};
constexpr int kLongestRun = 2100;
constexpr int kFramesPerPattern = 256 + 2100 + 64;

// A plug-in with the settings that make it read its inputs in a way sharing could spoil.
struct PluginCase {
  const char *name;
  const lv2test::BuiltPlugin *plugin;
  std::vector<ChoiceSetting> settings;
  bool playsNotes;
  bool silent; // its output is silence: what sharing must not change
};

const PluginCase kPlugins[] = {
    // The microphone on the right only; the carrier on the sidechain (LV2) or link bus 1.
    {"Vocoder", &lv2test::kVocoder, {{"mic", 1, 3}, {"carrierin", 0, 3}}, false, false},
    {"SendPass", &lv2test::kSend, {}, false, false},
    {"SendMute", &lv2test::kSend, {{"output", 1, 2}}, false, true},
    {"CarrierKeys", &lv2test::kCarrier, {}, true, false},
    {"CarrierFollow", &lv2test::kCarrier, {{"play", 1, 4}}, false, false},
    {"CarrierMicThrough", &lv2test::kCarrier, {{"output", 2, 3}, {"play", 1, 4}}, false, false},
    {"Gain", &lv2test::kGain, {}, false, false},
};

// The port whose buffer each output writes to.
struct Sharing {
  const char *name;
  const char *left;
  const char *right;
};

const Sharing kSharings[] = {
    {"Separate", "out_l", "out_r"},
    {"InPlace", "in_l", "in_r"},
    {"Crossed", "in_r", "in_l"},
    {"LeftOnTheRightInput", "in_r", "out_r"},
    {"BothOnTheLeftInput", "in_l", "in_l"},
    {"BothOnOneOutput", "out_r", "out_r"},
    {"OnTheSidechain", "carrier_l", "carrier_r"},
    {"SidechainCrossedWithTheInput", "carrier_r", "in_l"},
};

std::string nameOf(Format format) { return format == Format::Vst ? "Vst" : "Lv2"; }

// The chord on link bus 1, for the VST vocoder, which has no sidechain.
void publishCarrier(audiolink::LinkSegment *segment, const lv2test::FeedSignals &signals,
                    int64_t first, int frames) {
  audiolink::LinkBlock block;
  block.left = signals.sideLeft.data() + first;
  block.right = signals.sideRight.data() + first;
  block.frames = frames;
  audiolink::publishFrames(segment, 1, block);
}

// What one pattern's runs found: the largest difference between the outputs and the
// energy of those compared.
struct Comparison {
  float largest = 0.0f;
  double energy = 0.0;
};

// One instance with separate buffers and one whose outputs write where `sharing` says run
// side by side from frame `first`; compares what each output wrote.
Comparison compare(Format format, const PluginCase &c, const Sharing &sharing,
                   const lv2test::FeedSignals &signals, int64_t first, PluginRig &separate,
                   PluginRig &shared, audiolink::LinkSegment *segment) {
  shared.connectOutput("out_l", sharing.left);
  shared.connectOutput("out_r", sharing.right);
  // Where both outputs write one buffer, it holds the right one.
  const bool rightOverLeft = std::string(sharing.left) == sharing.right;
  Comparison result;
  for (const int frames : kRuns) {
    if (c.playsNotes) {
      for (PluginRig *rig : {&separate, &shared}) {
        rig->queueMidi(10, 0x90, 57, 100);
        rig->queueMidi(frames - 1, 0x90, 64, 90);
        rig->queueMidi(frames / 2, 0x80, 57, 0);
      }
    }
    lv2test::feed(separate, signals, first, frames);
    lv2test::feed(shared, signals, first, frames);
    if (c.plugin == &lv2test::kVocoder && format == Format::Vst)
      publishCarrier(segment, signals, first, frames);
    separate.run(frames);
    shared.run(frames);
    const float *expected[2] = {separate.buffer(rightOverLeft ? "out_r" : "out_l"),
                                separate.buffer("out_r")};
    const float *heard[2] = {shared.buffer(sharing.left), shared.buffer(sharing.right)};
    for (int ch = 0; ch < 2; ++ch) {
      for (int k = 0; k < frames; ++k) {
        result.largest = std::max(result.largest, std::fabs(heard[ch][k] - expected[ch][k]));
        const double x = expected[ch][k];
        result.energy += x * x;
      }
    }
    first += frames;
  }
  return result;
}

using Param = std::tuple<Format, PluginCase>;

class SharedBuffers : public ::testing::TestWithParam<Param> {
protected:
  // Time stands still, so a published carrier never ages past the link's freshness limit,
  // however slow the emulator.
  manual_clock::ManualClock clock;
};

// Every pattern whose ports the plug-in has in this format (the sidechain: LV2 only), one
// after another on the same two instances, whose states stay the same while they sound
// the same.
TEST_P(SharedBuffers, SoundAsSeparateOnes) {
  const auto &[format, c] = GetParam();
  static const lv2test::FeedSignals signals(
      kFramesPerPattern * static_cast<int>(std::size(kSharings)), kRate);
  auto separate = lv2test::makeRig(format, *c.plugin, kRate, kAnnounced, kLongestRun);
  auto shared = lv2test::makeRig(format, *c.plugin, kRate, kAnnounced, kLongestRun);
  ASSERT_TRUE(separate->ok() && shared->ok());
  for (PluginRig *rig : {separate.get(), shared.get()}) {
    for (const ChoiceSetting &setting : c.settings) {
      if (format == Format::Vst && std::string(setting.id) == "carrierin") continue;
      rig->set(setting);
    }
    rig->start();
  }
  audiolink::LinkSegment *segment = audiolink::openLinkSegment();
  ASSERT_NE(segment, nullptr);
  int64_t first = 0;
  for (const Sharing &sharing : kSharings) {
    if (shared->buffer(sharing.left) == nullptr || shared->buffer(sharing.right) == nullptr)
      continue;
    SCOPED_TRACE(sharing.name);
    const Comparison found =
        compare(format, c, sharing, signals, first, *separate, *shared, segment);
    first += kFramesPerPattern;
    EXPECT_LE(found.largest, 1e-6f) << "the largest difference from separate buffers";
    if (c.silent)
      EXPECT_EQ(found.energy, 0.0);
    else
      EXPECT_GT(found.energy, 1e-5) << "the outputs compared carry sound";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPlugin, SharedBuffers,
                         ::testing::Combine(::testing::Values(Format::Vst, Format::Lv2),
                                            ::testing::ValuesIn(kPlugins)),
                         [](const ::testing::TestParamInfo<Param> &param) {
                           return nameOf(std::get<0>(param.param)) + std::get<1>(param.param).name;
                         });

} // namespace
