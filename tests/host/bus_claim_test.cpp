// SPDX-License-Identifier: MIT
// Senders hold their bus only while switched on: hosts keep idle instances of every effect
// alive, switched off, and those must leave the bus to the instance that plays. Both
// plug-ins that publish, loaded as a host loads them, two instances in one process.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "hostkit/hostkit.h"
#include "link/link_bus_claim.h"
#include "link/link_reader.h"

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

TEST_P(BusClaimThroughTheHost, ALateSwitchOnStaysSilentUntilTheHolderSwitchesOff) {
  auto holder = create();
  auto late = create();
  ASSERT_TRUE(holder && late);
  holder->resume();
  late->resume();
  EXPECT_EQ(publishedBy(*late, 1), 0u);
  EXPECT_EQ(publishedBy(*holder, 1), 1u);

  holder->suspend();
  EXPECT_EQ(publishedBy(*late, 1), 0u) << "the claim is tried again at switch-on only";
  EXPECT_TRUE(busIsFree(1));
  late->suspend();
  late->resume();
  EXPECT_EQ(publishedBy(*late, 1), 1u);
  EXPECT_FALSE(busIsFree(1));
  // The earlier holder, switched on again, now finds the bus taken.
  holder->resume();
  EXPECT_EQ(publishedBy(*holder, 1), 0u);
  // Closing the holder gives the bus up as switching off does.
  late->close();
  late.reset();
  EXPECT_TRUE(busIsFree(1));
}

TEST_P(BusClaimThroughTheHost, AnotherSendersClaimKeepsTheInstanceSilent) {
  audiolink::BusClaim other(segment);
  ASSERT_EQ(other.claim(1), audiolink::ClaimResult::Claimed);
  auto instance = create();
  ASSERT_TRUE(instance);
  instance->resume();
  EXPECT_EQ(publishedBy(*instance, 1), 0u);
  other.release();
  instance->suspend();
  instance->resume();
  EXPECT_EQ(publishedBy(*instance, 1), 1u);
}

INSTANTIATE_TEST_SUITE_P(Senders, BusClaimThroughTheHost,
                         ::testing::Values(Sender{"Send", COBALTMOUTH_SEND_PLUGIN_PATH},
                                           Sender{"Carrier", COBALTMOUTH_CARRIER_PLUGIN_PATH}),
                         [](const ::testing::TestParamInfo<Sender> &param) {
                           return std::string(param.param.name);
                         });

} // namespace
