// SPDX-License-Identifier: MIT
// What the LV2 plug-ins report on their output control ports after every run, so that a
// user without an editor sees why nothing is heard: the vocoder's carrier source, status,
// level and band levels; a sender's bus status and the process holding the bus; the
// instrument's voices.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "link/link_publisher.h"
#include "link/link_reader.h"
#include "tests/lv2/lv2_fixture.h"
#include "tests/support/manual_clock.h"

namespace {

using lv2test::world;

constexpr uint32_t kFrames = 256;

enum CarrierStatus { kNoLink, kBusEmpty, kBusStale, kBusLive, kSidechain };
enum SenderStatus { kOff, kPublishing, kWaiting };

TEST(Lv2Status, TheVocoderSaysWhereItsCarrierCameFromAndHowLoud) {
  audiolink::LinkSegment *segment = audiolink::openLinkSegment();
  ASSERT_NE(segment, nullptr);
  struct Case {
    const char *what;
    int carrierInput; // 0 sidechain, 1 link bus
    int bus;
    float published;       // the level published on the bus, 0 for nothing
    uint32_t blockFrames;  // the size of the block published
    uint64_t publishedAgo; // how long before the run, in ns
    int status;
    float levelDb;
    float shownBlock; // the sender's block size the vocoder reports
  } cases[] = {
      {"sidechain at half scale", 0, 3, 0.0f, 0, 0, kSidechain, -6.02f, 0.0f},
      {"an empty bus", 1, 3, 0.0f, 0, 0, kBusEmpty, -90.0f, 0.0f},
      {"a live bus at a quarter", 1, 3, 0.25f, kFrames, 0, kBusLive, -12.04f, 256.0f},
      {"a sender's smaller blocks", 1, 3, 0.25f, 96, 0, kBusLive, -12.04f, 96.0f},
      {"a bus whose sender stopped", 1, 4, 0.25f, kFrames, 1000000000, kBusStale, -90.0f, 0.0f},
  };
  // Time stands still between a publication's stamp and the plug-in's read.
  const manual_clock::ManualClock clock;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (int b = 3; b <= 4; ++b) std::memset(&segment->buses[b - 1], 0, sizeof(audiolink::LinkBus));
    lv2host::Instance lv2(world(), lv2test::kVocoderUri, 48000.0, kFrames);
    ASSERT_TRUE(lv2.ok());
    lv2.set("carrierin", static_cast<float>(c.carrierInput));
    lv2.set("bus", static_cast<float>(c.bus - 1));
    for (uint32_t i = 0; i < kFrames; ++i) {
      lv2.audio("in_l")[i] = lv2.audio("in_r")[i] = 0.1f;
      lv2.audio("carrier_l")[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
      lv2.audio("carrier_r")[i] = i == 100 ? -0.5f : 0.0f;
    }
    if (c.published > 0.0f) {
      const std::vector<float> samples(c.blockFrames, c.published);
      audiolink::publishBlockStamped(
          segment, c.bus, {samples.data(), samples.data(), static_cast<int>(c.blockFrames)},
          clock.nowNs() - c.publishedAgo);
    }
    lv2.activate();
    lv2.run(kFrames);
    EXPECT_EQ(lv2.get("carrierstatus"), static_cast<float>(c.status));
    EXPECT_NEAR(lv2.get("carrierlevel"), c.levelDb, 0.05f);
    EXPECT_EQ(lv2.get("carrierblock"), c.shownBlock);
    lv2.deactivate();
  }
}

// Two senders of one kind on one bus: the first publishes and names this process as the
// holder; the second waits and says so, and publishes once the first is switched off.
class Lv2SenderStatus : public ::testing::TestWithParam<const char *> {};

TEST_P(Lv2SenderStatus, PublishingOrWaitingAndWhoHoldsTheBus) {
  audiolink::LinkSegment *segment = audiolink::openLinkSegment();
  ASSERT_NE(segment, nullptr);
  std::memset(&segment->buses[1], 0, sizeof(audiolink::LinkBus));
  lv2host::Instance first(world(), GetParam(), 48000.0, kFrames);
  lv2host::Instance second(world(), GetParam(), 48000.0, kFrames);
  ASSERT_TRUE(first.ok() && second.ok());
  first.set("bus", 1.0f);
  second.set("bus", 1.0f);
  const auto pid = static_cast<float>(getpid());

  first.activate();
  first.run(kFrames);
  EXPECT_EQ(first.get("busstatus"), static_cast<float>(kPublishing));
  EXPECT_EQ(first.get("busholder"), pid);
  second.activate();
  second.run(kFrames);
  EXPECT_EQ(second.get("busstatus"), static_cast<float>(kWaiting));
  EXPECT_EQ(second.get("busholder"), pid);

  first.deactivate();
  second.run(kFrames);
  EXPECT_EQ(second.get("busstatus"), static_cast<float>(kPublishing));
  second.deactivate();
}

INSTANTIATE_TEST_SUITE_P(Senders, Lv2SenderStatus,
                         ::testing::Values(lv2test::kSendUri, lv2test::kCarrierUri));

// The vocoder's band meters follow the band a tone is in, for the microphone and the
// carrier alike; bands beyond the band count read the floor, and the input and output
// peaks are the largest samples since the last refresh (1024 frames here).
TEST(Lv2Meters, TheVocoderShowsEachBandAndItsPeaks) {
  struct Case {
    const char *what;
    int bandsChoice; // 0: 8 bands, 1: 12, 2: 16
    int bands;
    float hz;
  } cases[] = {{"16 bands, low", 2, 16, 300.0f},
               {"16 bands, high", 2, 16, 3000.0f},
               {"8 bands, low", 0, 8, 300.0f},
               {"12 bands, high", 1, 12, 3000.0f}};
  int strongestLow = -1;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    lv2host::Instance lv2(world(), lv2test::kVocoderUri, 48000.0, kFrames);
    ASSERT_TRUE(lv2.ok());
    lv2.set("carrierin", 0.0f); // the sidechain
    lv2.set("bands", static_cast<float>(c.bandsChoice));
    lv2.activate();
    constexpr int kBlocks = 21; // refreshes after blocks 1, 5, ... 21
    float outputPeak = 0.0f;
    for (int b = 0; b < kBlocks; ++b) {
      for (uint32_t i = 0; i < kFrames; ++i) {
        const double at = static_cast<double>(b) * kFrames + i;
        const auto tone = static_cast<float>(
            std::sin(2.0 * 3.141592653589793 * static_cast<double>(c.hz) * at / 48000.0));
        lv2.audio("in_l")[i] = lv2.audio("in_r")[i] = 0.25f * tone;
        lv2.audio("carrier_l")[i] = lv2.audio("carrier_r")[i] = 0.5f * tone;
      }
      lv2.run(kFrames);
      if (b >= kBlocks - 4)
        for (uint32_t i = 0; i < kFrames; ++i)
          outputPeak = std::max(
              {outputPeak, std::fabs(lv2.audio("out_l")[i]), std::fabs(lv2.audio("out_r")[i])});
    }
    EXPECT_NEAR(lv2.get("inputpeak"), 20.0f * std::log10(0.25f), 0.05f);
    EXPECT_NEAR(lv2.get("outputpeak"), 20.0f * std::log10(outputPeak), 0.05f);
    int strongestMic = 0;
    int strongestCarrier = 0;
    for (int band = 1; band <= 16; ++band) {
      const float mic = lv2.get("micband" + std::to_string(band));
      const float carrier = lv2.get("carband" + std::to_string(band));
      if (band > c.bands) {
        EXPECT_EQ(mic, -90.0f) << band;
        EXPECT_EQ(carrier, -90.0f) << band;
        continue;
      }
      if (mic > lv2.get("micband" + std::to_string(strongestMic + 1))) strongestMic = band - 1;
      if (carrier > lv2.get("carband" + std::to_string(strongestCarrier + 1)))
        strongestCarrier = band - 1;
    }
    // The same design on both sides: the tone is loudest in the same band of each.
    EXPECT_EQ(strongestMic, strongestCarrier);
    const float carrierDb = lv2.get("carband" + std::to_string(strongestCarrier + 1));
    EXPECT_LT(carrierDb, -6.02f + 1.0f); // a tone of half scale, at most at a band's centre
    EXPECT_GT(carrierDb, -18.0f);        // and not far off one
    EXPECT_GT(lv2.get("micband" + std::to_string(strongestMic + 1)), -30.0f);
    if (c.bands == 16 && c.hz < 1000.0f) strongestLow = strongestMic;
    if (c.bands == 16 && c.hz > 1000.0f) {
      EXPECT_GT(strongestMic, strongestLow);
    }
    lv2.deactivate();
  }
}

TEST(Lv2Meters, SilenceReadsTheFloor) {
  lv2host::Instance lv2(world(), lv2test::kVocoderUri, 48000.0, kFrames);
  ASSERT_TRUE(lv2.ok());
  lv2.set("carrierin", 0.0f);
  lv2.activate();
  for (const char *symbol : {"in_l", "in_r", "carrier_l", "carrier_r"})
    std::fill(lv2.audio(symbol), lv2.audio(symbol) + kFrames, 0.0f);
  lv2.run(kFrames);
  for (int band = 1; band <= 16; ++band) {
    EXPECT_EQ(lv2.get("micband" + std::to_string(band)), -90.0f) << band;
    EXPECT_EQ(lv2.get("carband" + std::to_string(band)), -90.0f) << band;
  }
  EXPECT_EQ(lv2.get("inputpeak"), -90.0f);
  EXPECT_EQ(lv2.get("outputpeak"), -90.0f);
  lv2.deactivate();
}

// One light per voice: a voice's envelope while it sounds, 0 once it is free.
TEST(Lv2Meters, TheInstrumentShowsTheVoicesSounding) {
  lv2host::Instance lv2(world(), lv2test::kCarrierUri, 48000.0, kFrames);
  ASSERT_TRUE(lv2.ok());
  lv2.activate();
  const auto lit = [&lv2] {
    int count = 0;
    for (int v = 1; v <= 8; ++v) {
      const float level = lv2.get("voice" + std::to_string(v));
      EXPECT_GE(level, 0.0f);
      EXPECT_LE(level, 1.0f);
      if (level > 0.0f) ++count;
    }
    return count;
  };
  lv2.run(kFrames);
  EXPECT_EQ(lit(), 0);
  lv2.queueMidi(kFrames, 0x90, 60, 100); // at the block's end, where jalv puts its editor's events
  for (int b = 0; b < 8; ++b) lv2.run(kFrames);
  EXPECT_EQ(lit(), 1);
  lv2.queueMidi(0, 0x90, 64, 100);
  lv2.run(kFrames);
  EXPECT_EQ(lit(), 2);
  lv2.queueMidi(0, 0x80, 60, 0);
  lv2.queueMidi(0, 0x80, 64, 0);
  for (int b = 0; b < 48000 * 10 / static_cast<int>(kFrames); ++b) lv2.run(kFrames);
  EXPECT_EQ(lit(), 0);
  lv2.deactivate();
}

} // namespace
