// SPDX-License-Identifier: MIT
// The host's bypass switch (lv2:enabled): an instance switched off fades to its dry input
// within a few milliseconds, without a jump and without delay, and switched on again fades
// back to exactly what an instance that was never bypassed plays.
#include <algorithm>

#include "tests/lv2/lv2_fixture.h"

namespace {

using lv2test::world;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kBlocks = 40;
constexpr int kOffAt = 10; // the block where the switch goes off
constexpr int kOnAt = 24;  // and where it goes on again
constexpr int kFade = 240; // 5 ms at 48 kHz

struct BypassCase {
  const char *name;
  const char *uri;
  bool inPlace; // the outputs share the inputs' buffers, as some hosts connect them
};

struct Take {
  std::vector<float> out[2];
  std::vector<float> dry[2];
};

// Runs one instance over the same input; `toggle` switches it off and on again.
Take play(const BypassCase &c, bool toggle) {
  lv2host::Instance lv2(world(), c.uri, kRate, kBlock);
  EXPECT_TRUE(lv2.ok());
  Take take;
  if (!lv2.ok()) return take;
  const bool hasInput = lv2.portIndex("in_l") >= 0;
  float *const outs[2] = {lv2.audio("out_l"), lv2.audio("out_r")};
  if (c.inPlace) {
    lilv_instance_connect_port(lv2.lilv(), static_cast<uint32_t>(lv2.portIndex("out_l")),
                               lv2.audio("in_l"));
    lilv_instance_connect_port(lv2.lilv(), static_cast<uint32_t>(lv2.portIndex("out_r")),
                               lv2.audio("in_r"));
  }
  lv2.set("dry", 20.0f);
  lv2.activate();
  for (int b = 0; b < kBlocks; ++b) {
    if (toggle && b == kOffAt) lv2.set("enabled", 0.0f);
    if (toggle && b == kOnAt) lv2.set("enabled", 1.0f);
    if (!hasInput && b % 8 == 0) lv2.queueMidi(0, 0x90, static_cast<uint8_t>(48 + b / 8), 100);
    float dry[2][kBlock] = {};
    for (int k = 0; k < kBlock; ++k) {
      const int64_t frame = static_cast<int64_t>(b) * kBlock + k;
      if (hasInput) {
        dry[0][k] = lv2.audio("in_l")[k] = lv2test::voiceSample(frame, kRate);
        dry[1][k] = lv2.audio("in_r")[k] = 0.5f * lv2test::voiceSample(frame + 7, kRate);
      }
      if (lv2.portIndex("carrier_l") >= 0) {
        lv2.audio("carrier_l")[k] = lv2test::carrierSample(frame, kRate, 0);
        lv2.audio("carrier_r")[k] = lv2test::carrierSample(frame, kRate, 1);
      }
    }
    lv2.run(kBlock);
    for (int ch = 0; ch < 2; ++ch) {
      const float *out = c.inPlace ? lv2.audio(ch == 0 ? "in_l" : "in_r") : outs[ch];
      take.out[ch].insert(take.out[ch].end(), out, out + kBlock);
      take.dry[ch].insert(take.dry[ch].end(), dry[ch], dry[ch] + kBlock);
    }
  }
  return take;
}

TEST(Lv2Bypass, FadesToTheDryInputAndBackWithoutAJump) {
  const std::vector<BypassCase> cases = {{"vocoder", lv2test::kVocoderUri, false},
                                         {"vocoder in place", lv2test::kVocoderUri, true},
                                         {"carrier instrument", lv2test::kCarrierUri, false}};
  for (const BypassCase &c : cases) {
    SCOPED_TRACE(c.name);
    const Take never = play(c, false);
    const Take toggled = play(c, true);
    ASSERT_EQ(never.out[0].size(), static_cast<size_t>(kBlocks * kBlock));
    const size_t off = static_cast<size_t>(kOffAt) * kBlock;
    const size_t on = static_cast<size_t>(kOnAt) * kBlock;
    for (int ch = 0; ch < 2; ++ch) {
      SCOPED_TRACE(ch);
      const std::vector<float> &wet = never.out[ch];
      const std::vector<float> &out = toggled.out[ch];
      const std::vector<float> &dry = never.dry[ch];
      // The plug-in is heard before, it differs from its input, and it is heard again
      // after the fade back, sample for sample as if never bypassed.
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(off), wet.begin()));
      EXPECT_TRUE(std::equal(out.begin() + static_cast<long>(on + kFade), out.end(),
                             wet.begin() + static_cast<long>(on + kFade)));
      double apart = 0.0;
      for (size_t i = off; i < on; ++i) apart = std::max(apart, std::fabs(double(wet[i] - dry[i])));
      ASSERT_GT(apart, 0.01);
      // Bypassed after the fade: the dry input exactly.
      EXPECT_TRUE(std::equal(out.begin() + static_cast<long>(off + kFade),
                             out.begin() + static_cast<long>(on),
                             dry.begin() + static_cast<long>(off + kFade)));
      // During each fade every sample lies between the two signals, the plug-in's share
      // moving one way only and starting next to where it was: no jump, no delay.
      for (const auto &[start, falling] : {std::pair{off, true}, std::pair{on, false}}) {
        double last = falling ? 1.0 : 0.0;
        for (size_t i = start; i < start + kFade; ++i) {
          const double span = double(wet[i]) - double(dry[i]);
          if (std::fabs(span) < 1e-3) continue;
          const double share = (double(out[i]) - double(dry[i])) / span;
          EXPECT_GE(share, -1e-4) << i;
          EXPECT_LE(share, 1.0 + 1e-4) << i;
          if (falling) {
            EXPECT_LE(share, last + 1e-4) << i;
          } else {
            EXPECT_GE(share, last - 1e-4) << i;
          }
          if (i - start < 4) {
            EXPECT_NEAR(share, falling ? 1.0 : 0.0, 0.03) << i;
          }
          last = share;
        }
        EXPECT_NEAR(last, falling ? 0.0 : 1.0, 0.03);
      }
    }
  }
}

// An instance made with the switch off is bypassed from its first sample.
TEST(Lv2Bypass, OffFromTheStartIsDryAtOnce) {
  lv2host::Instance lv2(world(), lv2test::kVocoderUri, kRate, kBlock);
  ASSERT_TRUE(lv2.ok());
  lv2.set("enabled", 0.0f);
  lv2.activate();
  for (int k = 0; k < kBlock; ++k) {
    lv2.audio("in_l")[k] = lv2test::voiceSample(k, kRate);
    lv2.audio("in_r")[k] = -lv2test::voiceSample(k, kRate);
    lv2.audio("carrier_l")[k] = lv2.audio("carrier_r")[k] = lv2test::carrierSample(k, kRate, 0);
  }
  lv2.run(kBlock);
  EXPECT_TRUE(std::equal(lv2.audio("out_l"), lv2.audio("out_l") + kBlock, lv2.audio("in_l")));
  EXPECT_TRUE(std::equal(lv2.audio("out_r"), lv2.audio("out_r") + kBlock, lv2.audio("in_r")));
}

} // namespace
