// SPDX-License-Identifier: MIT
// The example plug-in in both formats, each loaded as its hosts load it (hostkit for VST,
// lilv for LV2): the same gain on the same input, the same state bytes, a chunk of either
// format restoring the other.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/lv2/lv2_fixture.h"

namespace {

using lv2test::world;

constexpr size_t kFrames = 256;
constexpr float kHalfDb = -6.0206f;
constexpr float kHalf = 0.5f;

float input(size_t channel, size_t k) {
  return (channel == 0 ? 0.25f : -0.5f) + 0.001f * static_cast<float>(k);
}

struct GainCase {
  const char *what;
  float db;
  float gain;
};

class GainBothFormats : public ::testing::TestWithParam<GainCase> {};

TEST_P(GainBothFormats, ScaleTheInputAlike) {
  const GainCase c = GetParam();
  lv2test::VstPlugin vst(COBALTMOUTH_GAIN_PLUGIN_PATH);
  ASSERT_TRUE(vst.instance);
  ASSERT_EQ(vst.instance->effect()->numParams, 1);
  const std::string typed = std::to_string(c.db);
  vst.instance->dispatch(vst::effString2Parameter, 0, 0, const_cast<char *>(typed.c_str()));
  vst.instance->start(48000.0, static_cast<int32_t>(kFrames));
  std::vector<float> in[2], out[2];
  for (size_t ch = 0; ch < 2; ++ch) {
    for (size_t k = 0; k < kFrames; ++k) in[ch].push_back(input(ch, k));
    out[ch].assign(kFrames, 9.0f);
  }
  float *ins[2] = {in[0].data(), in[1].data()};
  float *outs[2] = {out[0].data(), out[1].data()};
  vst.instance->process(ins, outs, static_cast<int32_t>(kFrames));

  lv2host::Instance lv2(world(), lv2test::kGainUri, 48000.0, static_cast<int>(kFrames));
  ASSERT_TRUE(lv2.ok());
  lv2.set("gain", c.db);
  // The very samples the VST build had.
  std::copy(in[0].begin(), in[0].end(), lv2.audio("in_l"));
  std::copy(in[1].begin(), in[1].end(), lv2.audio("in_r"));
  lv2.activate();
  lv2.run(static_cast<uint32_t>(kFrames));
  const float *lv2Out[2] = {lv2.audio("out_l"), lv2.audio("out_r")};
  for (size_t ch = 0; ch < 2; ++ch) {
    for (size_t k = 0; k < kFrames; ++k) {
      EXPECT_NEAR(out[ch][k], in[ch][k] * c.gain, 1e-5f) << c.what << " vst " << ch << " " << k;
      EXPECT_EQ(lv2Out[ch][k], out[ch][k]) << c.what << " lv2 " << ch << " " << k;
    }
  }
  // The same state bytes, and a chunk of one format restores the other.
  EXPECT_EQ(lv2.savedChunk(), vst.chunk());
  lv2test::VstPlugin fresh(COBALTMOUTH_GAIN_PLUGIN_PATH);
  std::vector<uint8_t> chunk = lv2.savedChunk();
  ASSERT_EQ(fresh.instance->dispatch(vst::effSetChunk, 0, static_cast<intptr_t>(chunk.size()),
                                     chunk.data()),
            1);
  EXPECT_EQ(fresh.instance->getParameter(0), vst.instance->getParameter(0));
}

INSTANTIATE_TEST_SUITE_P(Gains, GainBothFormats,
                         ::testing::Values(GainCase{"unity", 0.0f, 1.0f},
                                           GainCase{"half", kHalfDb, kHalf},
                                           GainCase{"silence floor", -60.0f, 0.001f}));

} // namespace
