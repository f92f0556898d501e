// SPDX-License-Identifier: MIT
// Senders hold their bus only while switched on: hosts keep idle instances of every effect
// alive, switched off, and those must leave the bus to the instance that plays. A refused
// sender waits and takes the bus with its next block once the holder is gone. Both plug-ins
// that publish, loaded as a host loads them, two instances in one process.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include <unistd.h>

#include "hostkit/hostkit.h"
#include "link/link_bus_claim.h"
#include "link/link_publisher.h"
#include "link/link_reader.h"
#include "tests/support/manual_clock.h"

namespace {

struct Sender {
  const char *name;
  const char *path;
};

class BusClaimThroughTheHost : public ::testing::TestWithParam<Sender> {
protected:
  void SetUp() override {
    std::string error;
    library = hostkit::Library::open(GetParam().path, error);
    ASSERT_TRUE(library) << error;
    segment = audiolink::openLinkSegment();
    ASSERT_NE(segment, nullptr);
  }
  std::unique_ptr<hostkit::Instance> create() {
    auto instance = hostkit::Instance::create(library, &host);
    if (instance != nullptr) instance->configure(48000.0, kFrames);
    return instance;
  }
  uint32_t published(int bus) const {
    return std::atomic_ref<uint32_t>(segment->buses[bus - 1].publishCount)
        .load(std::memory_order_acquire);
  }
  // Blocks on `bus` that one process call of `instance` published.
  uint32_t publishedBy(hostkit::Instance &instance, int bus) {
    const uint32_t before = published(bus);
    instance.process(in.pointers(), out.pointers(), kFrames);
    return published(bus) - before;
  }
  // Whether a claim of this test's own, as another sender would make, gets `bus`.
  bool busIsFree(int bus) {
    audiolink::BusClaim probe(segment);
    return probe.claim(bus) == audiolink::ClaimResult::Claimed;
  }

  static constexpr int kFrames = 256;
  hostkit::RecordingHost host;
  std::shared_ptr<hostkit::Library> library;
  audiolink::LinkSegment *segment = nullptr;
  hostkit::ChannelBuffers in{2, kFrames};
  hostkit::ChannelBuffers out{2, kFrames};
};

TEST_P(BusClaimThroughTheHost, AnIdleInstanceLeavesTheBusToTheOneSwitchedOn) {
  auto idle = create();
  auto playing = create();
  ASSERT_TRUE(idle && playing);
  EXPECT_TRUE(busIsFree(1)) << "constructed instances claim nothing";
  playing->resume();
  EXPECT_FALSE(busIsFree(1));
  EXPECT_EQ(publishedBy(*playing, 1), 1u);
  // A bus change while switched on moves the claim.
  playing->setParameter(0, 1.0f / 3.0f);
  EXPECT_TRUE(busIsFree(1));
  EXPECT_FALSE(busIsFree(2));
  EXPECT_EQ(publishedBy(*playing, 2), 1u);
  // A bus change while switched off claims nothing.
  playing->suspend();
  EXPECT_TRUE(busIsFree(2));
  playing->setParameter(0, 0.0f);
  EXPECT_TRUE(busIsFree(1));
}

TEST_P(BusClaimThroughTheHost, ALateSwitchOnWaitsAndTakesTheBusWhenTheHolderGoes) {
  auto holder = create();
  auto late = create();
  ASSERT_TRUE(holder && late);
  holder->resume();
  late->resume();
  EXPECT_EQ(publishedBy(*late, 1), 0u);
  EXPECT_EQ(publishedBy(*holder, 1), 1u);

  // Switched off: the waiting instance publishes with its next block, without a toggle.
  holder->suspend();
  EXPECT_EQ(publishedBy(*late, 1), 1u);
  EXPECT_FALSE(busIsFree(1));
  EXPECT_EQ(audiolink::BusClaim::holderOf(segment, 1), static_cast<uint32_t>(getpid()));
  // The earlier holder, switched on again, now waits in turn; nothing publishes twice.
  holder->resume();
  EXPECT_EQ(publishedBy(*holder, 1), 0u);
  EXPECT_EQ(publishedBy(*late, 1), 1u);
  // Closed: the bus goes back to the one waiting.
  late->close();
  late.reset();
  EXPECT_EQ(publishedBy(*holder, 1), 1u);
  holder->suspend();
  EXPECT_TRUE(busIsFree(1));
}

TEST_P(BusClaimThroughTheHost, AnotherSendersClaimKeepsTheInstanceWaiting) {
  auto other = std::make_unique<audiolink::BusClaim>(segment);
  ASSERT_EQ(other->claim(1), audiolink::ClaimResult::Claimed);
  auto instance = create();
  ASSERT_TRUE(instance);
  instance->resume();
  EXPECT_EQ(publishedBy(*instance, 1), 0u);
  EXPECT_EQ(publishedBy(*instance, 1), 0u);
  other->release();
  EXPECT_EQ(publishedBy(*instance, 1), 1u) << "taken with the next block";
  EXPECT_FALSE(busIsFree(1));
}

// A holder whose process died leaves its claim behind, no longer renewed: a waiting
// instance takes the bus once the claim is older than the timeout.
TEST_P(BusClaimThroughTheHost, AClaimLeftByADeadProcessLapses) {
  struct Case {
    const char *what;
    uint64_t age;
    bool taken;
  } cases[] = {{"renewed just now", 0, false},
               {"renewed 100 ms ago", 100000000, false},
               {"left 200 ms ago", 200000000, true}};
  // Time stands still between the claim word's stamp and the plug-in's look at it.
  const manual_clock::ManualClock clock;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto instance = create();
    ASSERT_TRUE(instance);
    // The claim word of a sender in process 1 (init never publishes: it stands for any
    // process no longer there).
    const uint64_t nowMs = clock.nowNs() / 1000000;
    std::atomic_ref<uint64_t>(segment->buses[0].claim)
        .store((uint64_t{0x5eed} << 32) | static_cast<uint32_t>(nowMs - c.age / 1000000));
    std::atomic_ref<uint32_t>(segment->buses[0].senderPid).store(1);
    instance->resume();
    EXPECT_EQ(publishedBy(*instance, 1), c.taken ? 1u : 0u);
    instance->suspend();
    std::atomic_ref<uint64_t>(segment->buses[0].claim).store(0);
  }
}

INSTANTIATE_TEST_SUITE_P(Senders, BusClaimThroughTheHost,
                         ::testing::Values(Sender{"Send", COBALTMOUTH_SEND_PLUGIN_PATH},
                                           Sender{"Carrier", COBALTMOUTH_CARRIER_PLUGIN_PATH}),
                         [](const ::testing::TestParamInfo<Sender> &param) {
                           return std::string(param.param.name);
                         });

} // namespace
