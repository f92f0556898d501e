// SPDX-License-Identifier: MIT
// What a host states about its block length changes nothing an instance holds: told 2^26,
// 2^28 or INT32_MAX frames (LV2 maxBlockLength, VST effSetBlockSize), an instance holds
// what one told 256 does, by the process's own heap accounting (mallinfo2, or a
// sanitizer's allocator where that one serves the process); and a block far longer than
// the host stated still sounds as the same frames in short blocks.
#include <malloc.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "tests/lv2/plugin_rigs.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using lv2test::ChoiceSetting;
using lv2test::Format;
using lv2test::PluginRig;

constexpr double kRate = 48000.0;
constexpr int kAnnounced = 256;

struct PluginCase {
  const char *name;
  const lv2test::BuiltPlugin *plugin;
  std::vector<ChoiceSetting> settings;
  bool playsNotes;
};

// The vocoder on its own noise, so it sounds without a carrier from outside.
const PluginCase kPlugins[] = {
    {"Vocoder", &lv2test::kVocoder, {{"source", 2, 3}}, false},
    {"Send", &lv2test::kSend, {}, false},
    {"Carrier", &lv2test::kCarrier, {}, true},
    {"Gain", &lv2test::kGain, {}, false},
};

using Param = std::tuple<Format, PluginCase>;

std::string nameOf(const ::testing::TestParamInfo<Param> &info) {
  return std::string(std::get<0>(info.param) == Format::Vst ? "Vst" : "Lv2") +
         std::get<1>(info.param).name;
}

size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

std::unique_ptr<PluginRig> started(Format format, const PluginCase &c, int announced,
                                   int bufferFrames) {
  auto rig = lv2test::makeRig(format, *c.plugin, kRate, announced, bufferFrames);
  if (!rig->ok()) return rig;
  for (const ChoiceSetting &setting : c.settings) rig->set(setting);
  rig->start();
  return rig;
}

class StatedBlockLength : public ::testing::TestWithParam<Param> {};

// The heap an instance holds once created, switched on and run for one short block.
TEST_P(StatedBlockLength, HugeStatedLengthsHoldNoMoreThanAShortOne) {
  const Format format = std::get<0>(GetParam());
  const PluginCase &c = std::get<1>(GetParam());
  // The library loaded and its first instance made, so what follows counts instances only.
  auto warm = started(format, c, kAnnounced, 64);
  ASSERT_TRUE(warm->ok());
  const auto held = [&](int announced) {
    const size_t before = heapInUse();
    auto rig = started(format, c, announced, 64);
    EXPECT_TRUE(rig->ok()) << announced;
    if (rig->ok()) rig->run(64);
    const size_t after = heapInUse();
    return after > before ? after - before : 0;
  };
  const size_t usual = held(kAnnounced);
  for (const int announced : {1 << 26, 1 << 28, INT_MAX}) {
    SCOPED_TRACE(announced);
    EXPECT_LE(held(announced), usual + size_t{256} * 1024)
        << "bytes held beyond those of " << usual;
  }
}

// One run of 5000 frames, whether the host stated 256 frames or INT32_MAX, sounds as the
// same frames in runs of 256.
TEST_P(StatedBlockLength, ABlockLongerThanStatedIsRenderedWhole) {
  const Format format = std::get<0>(GetParam());
  const PluginCase &c = std::get<1>(GetParam());
  constexpr int kLong = 5000;
  static const lv2test::FeedSignals signals(kLong, kRate);
  const auto play = [&](PluginRig &rig, const std::vector<int> &runs) {
    std::vector<float> out[2];
    int64_t first = 0;
    for (const int frames : runs) {
      lv2test::feed(rig, signals, first, frames);
      if (c.playsNotes) {
        for (const auto &[frame, status, note] :
             {std::tuple{10, 0x90, 57}, {2500, 0x80, 57}, {2500, 0x90, 64}, {4999, 0x90, 60}}) {
          if (frame >= first && frame < first + frames)
            rig.queueMidi(static_cast<int32_t>(frame - first), static_cast<uint8_t>(status),
                          static_cast<uint8_t>(note), 100);
        }
      }
      rig.run(frames);
      for (int ch = 0; ch < 2; ++ch) {
        const float *channel = rig.buffer(ch == 0 ? "out_l" : "out_r");
        out[ch].insert(out[ch].end(), channel, channel + frames);
      }
      first += frames;
    }
    out[0].insert(out[0].end(), out[1].begin(), out[1].end());
    return out[0];
  };
  std::vector<int> shortRuns(kLong / kAnnounced, kAnnounced);
  shortRuns.push_back(kLong % kAnnounced);
  auto reference = started(format, c, kAnnounced, kLong);
  ASSERT_TRUE(reference->ok());
  const std::vector<float> expected = play(*reference, shortRuns);
  double energy = 0.0;
  for (const double x : expected) energy += x * x;
  EXPECT_GT(energy, 1e-3);

  for (const int announced : {kAnnounced, INT_MAX}) {
    SCOPED_TRACE(announced);
    auto whole = started(format, c, announced, kLong);
    ASSERT_TRUE(whole->ok());
    const std::vector<float> heard = play(*whole, {kLong});
    ASSERT_EQ(heard.size(), expected.size());
    float largest = 0.0f;
    for (size_t i = 0; i < heard.size(); ++i)
      largest = std::max(largest, std::fabs(heard[i] - expected[i]));
    EXPECT_LE(largest, 1e-6f) << "the largest difference from short runs";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPlugin, StatedBlockLength,
                         ::testing::Combine(::testing::Values(Format::Vst, Format::Lv2),
                                            ::testing::ValuesIn(kPlugins)),
                         nameOf);

} // namespace
