// SPDX-License-Identifier: MIT
// The LV2 vocoder sounds as the VST build does: fed its carrier on the sidechain it gives
// the VST build's output for the same carrier on the link, sample for sample; switched to
// "Link Bus" it hears the link as the VST build does, aligned by the host's transport.
#include <algorithm>
#include <cmath>
#include <string>

#include "link/link_publisher.h"
#include "link/link_reader.h"
#include "tests/lv2/lv2_fixture.h"
#include "tests/support/manual_clock.h"

namespace {

using lv2test::carrierSample;
using lv2test::voiceSample;
using lv2test::world;

struct Setting {
  const char *program;
  double rate;
  int block;
};

class Agreement : public ::testing::TestWithParam<Setting> {
protected:
  void SetUp() override {
    segment = audiolink::openLinkSegment();
    ASSERT_NE(segment, nullptr);
    ASSERT_TRUE(vst.instance);
  }

  // Both builds on program `name`; the VST one switched on at the rate and block size.
  void start(lv2host::Instance &lv2, const Setting &s) {
    const std::string preset = lv2test::presetUri(lv2test::kVocoderUri, s.program);
    ASSERT_FALSE(preset.empty()) << s.program;
    ASSERT_TRUE(lv2.applyPreset(preset));
    lv2.activate();
    for (int p = 0; p < vst.instance->effect()->numPrograms; ++p) {
      if (vst.instance->text(vst::effGetProgramNameIndexed, p) == s.program)
        vst.instance->dispatch(vst::effSetProgram, 0, p);
    }
    ASSERT_EQ(vst.instance->text(vst::effGetProgramName), s.program);
    vst.instance->start(s.rate, s.block);
  }

  // Publishes `frames` carrier frames from `first` on `bus`, with the host position.
  void publish(int bus, int64_t first, int frames, double rate, bool withPosition) {
    std::vector<float> left(static_cast<size_t>(frames));
    std::vector<float> right(static_cast<size_t>(frames));
    for (int k = 0; k < frames; ++k) {
      left[static_cast<size_t>(k)] = carrierSample(first + k, rate, 0);
      right[static_cast<size_t>(k)] = carrierSample(first + k, rate, 1);
    }
    audiolink::LinkBlock block;
    block.left = left.data();
    block.right = right.data();
    block.frames = frames;
    block.hasPosition = withPosition;
    block.samplePosition = static_cast<double>(first);
    audiolink::publishFrames(segment, bus, block);
  }

  // What one comparison found: the first sample where the builds differ (empty when none)
  // and the energy of the outputs compared.
  struct Comparison {
    std::string mismatch;
    double energy = 0.0;
  };

  // Runs both for `blocks` blocks and compares every output sample; the carrier goes on `bus`
  // of the link, and on the sidechain too when `sidechain` is set. While the VST host
  // answers the time request its position follows the blocks, and so do the published ones.
  Comparison compare(lv2host::Instance &lv2, const Setting &s, int blocks, bool sidechain,
                     int bus) {
    hostkit::ChannelBuffers in(2, s.block);
    hostkit::ChannelBuffers out(2, s.block);
    Comparison result;
    for (int b = 0; b < blocks; ++b) {
      const int64_t first = static_cast<int64_t>(b) * s.block;
      for (int k = 0; k < s.block; ++k) {
        in.channel(0)[k] = voiceSample(first + k, s.rate);
        in.channel(1)[k] = 0.7f * voiceSample(first + k + 11, s.rate);
        lv2.audio("in_l")[k] = in.channel(0)[k];
        lv2.audio("in_r")[k] = in.channel(1)[k];
        // The sidechain carries the carrier, or something else the vocoder must not hear.
        const int64_t sideFrame = sidechain ? first + k : first + k + 4321;
        lv2.audio("carrier_l")[k] = carrierSample(sideFrame, s.rate, 0);
        lv2.audio("carrier_r")[k] = carrierSample(sideFrame, s.rate, 1);
      }
      if (vst.host.answerTime) vst.host.timeInfo.samplePos = static_cast<double>(first);
      // With the transport rolling the readers take the previous block's publication.
      publish(bus, first, s.block, s.rate, vst.host.answerTime);
      vst.instance->process(in.pointers(), out.pointers(), s.block);
      lv2.run(static_cast<uint32_t>(s.block));
      for (int c = 0; c < 2; ++c) {
        const float *lv2Out = lv2.audio(c == 0 ? "out_l" : "out_r");
        for (int k = 0; k < s.block; ++k) {
          if (std::fabs(lv2Out[k] - out.channel(c)[k]) > 1e-6f) {
            result.mismatch = "block " + std::to_string(b) + ", channel " + std::to_string(c) +
                              ", frame " + std::to_string(k) + ": LV2 " +
                              std::to_string(lv2Out[k]) + ", VST " +
                              std::to_string(out.channel(c)[k]);
            return result;
          }
          const double x = lv2Out[k];
          result.energy += x * x;
        }
      }
    }
    return result;
  }

  static void judge(const Comparison &c) {
    EXPECT_TRUE(c.mismatch.empty()) << c.mismatch;
    EXPECT_GT(c.energy, 1e-3) << "the outputs compared carry the vocoded carrier";
  }

  // Time stands still, so no publication ages past the link's freshness limit before both
  // builds have read it, however slow the machine (or its emulator) is.
  manual_clock::ManualClock clock;
  audiolink::LinkSegment *segment = nullptr;
  lv2test::VstPlugin vst{COBALTMOUTH_PLUGIN_PATH};
};

TEST_P(Agreement, SidechainCarrierSoundsAsTheSameCarrierOnTheLink) {
  const Setting s = GetParam();
  lv2host::Instance lv2(world(), lv2test::kVocoderUri, s.rate, s.block);
  ASSERT_TRUE(lv2.ok());
  start(lv2, s);
  judge(compare(lv2, s, 48, true, 1));
}

// On "Link Bus" with the host's transport rolling: the VST host answers the time request,
// the LV2 host sends one time:Position and the plug-in counts on from it.
TEST_P(Agreement, LinkBusModeHearsTheLinkAsTheVstBuildDoes) {
  const Setting s = GetParam();
  lv2host::Instance lv2(world(), lv2test::kVocoderUri, s.rate, s.block);
  ASSERT_TRUE(lv2.ok());
  start(lv2, s);
  const int busIndex = 2; // "Bus 3"
  vst.instance->setParameter(1, static_cast<float>(busIndex) / 3.0f);
  lv2.set("bus", static_cast<float>(busIndex));
  lv2.set("carrierin", 1.0f);
  vst.host.answerTime = true;
  vst.host.timeInfo.flags = vst::kVstTransportPlaying;
  vst.host.timeInfo.sampleRate = s.rate;
  lv2.queuePosition(0, 0.0, 1.0f);
  judge(compare(lv2, s, 48, false, busIndex + 1));
}

INSTANTIATE_TEST_SUITE_P(Programs, Agreement,
                         ::testing::Values(Setting{"Robot", 44100.0, 256},
                                           Setting{"Mix Voice", 48000.0, 512},
                                           Setting{"Giant", 48000.0, 128},
                                           Setting{"Clear Talk", 44100.0, 1024}));

} // namespace
