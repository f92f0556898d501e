// SPDX-License-Identifier: MIT
// What the LV2 plug-ins report on their output control ports after every run, so that a
// user without an editor sees why nothing is heard: the vocoder's carrier source, status
// and level; a sender's bus status and the process holding the bus.
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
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
    uint64_t publishedAgo; // how long before the run, in ns
    int status;
    float levelDb;
  } cases[] = {
      {"sidechain at half scale", 0, 3, 0.0f, 0, kSidechain, -6.02f},
      {"an empty bus", 1, 3, 0.0f, 0, kBusEmpty, -90.0f},
      {"a live bus at a quarter", 1, 3, 0.25f, 0, kBusLive, -12.04f},
      {"a bus whose sender stopped", 1, 4, 0.25f, 1000000000, kBusStale, -90.0f},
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
      const std::vector<float> samples(kFrames, c.published);
      audiolink::publishBlockStamped(segment, c.bus, {samples.data(), samples.data(), kFrames},
                                     clock.nowNs() - c.publishedAgo);
    }
    lv2.activate();
    lv2.run(kFrames);
    EXPECT_EQ(lv2.get("carrierstatus"), static_cast<float>(c.status));
    EXPECT_NEAR(lv2.get("carrierlevel"), c.levelDb, 0.05f);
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

} // namespace
