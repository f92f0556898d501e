// SPDX-License-Identifier: MIT
// The LV2 senders hold their bus from activate to deactivate only, as the VST ones hold it
// from switch-on to switch-off: an instance the host has not activated leaves the bus to
// the one it runs.
#include <atomic>
#include <string>

#include "link/link_bus_claim.h"
#include "link/link_reader.h"
#include "tests/lv2/lv2_fixture.h"

namespace {

using lv2test::world;

constexpr int kBus = 1; // the default bus, which a claim at instantiation would take
constexpr uint32_t kFrames = 256;

uint32_t published(audiolink::LinkSegment *segment) {
  return std::atomic_ref<uint32_t>(segment->buses[kBus - 1].publishCount)
      .load(std::memory_order_acquire);
}

uint32_t publishedBy(lv2host::Instance &instance, audiolink::LinkSegment *segment) {
  const uint32_t before = published(segment);
  instance.run(kFrames);
  return published(segment) - before;
}

bool busIsFree(audiolink::LinkSegment *segment, int bus = kBus) {
  audiolink::BusClaim probe(segment);
  return probe.claim(bus) == audiolink::ClaimResult::Claimed;
}

class Lv2Claim : public ::testing::TestWithParam<const char *> {};

TEST_P(Lv2Claim, HeldFromActivateToDeactivate) {
  audiolink::LinkSegment *segment = audiolink::openLinkSegment();
  ASSERT_NE(segment, nullptr);
  lv2host::Instance idle(world(), GetParam(), 48000.0, kFrames);
  lv2host::Instance running(world(), GetParam(), 48000.0, kFrames);
  ASSERT_TRUE(idle.ok() && running.ok());
  idle.set("bus", kBus - 1);
  running.set("bus", kBus - 1);
  EXPECT_TRUE(busIsFree(segment));

  running.activate();
  EXPECT_EQ(publishedBy(running, segment), 1u);
  EXPECT_FALSE(busIsFree(segment));
  idle.activate();
  EXPECT_EQ(publishedBy(idle, segment), 0u);
  idle.deactivate();

  running.deactivate();
  EXPECT_TRUE(busIsFree(segment));
  idle.activate();
  EXPECT_EQ(publishedBy(idle, segment), 1u);
  idle.deactivate();
}

// A bus chosen on the control port arrives in run, on the audio thread: the claim moves
// within that run, by atomics alone, and the new bus is published at once.
TEST_P(Lv2Claim, ANewBusChosenInRunIsClaimedAtOnce) {
  audiolink::LinkSegment *segment = audiolink::openLinkSegment();
  ASSERT_NE(segment, nullptr);
  lv2host::Instance lv2(world(), GetParam(), 48000.0, kFrames);
  ASSERT_TRUE(lv2.ok());
  lv2.activate();
  lv2.run(kFrames);
  ASSERT_FALSE(busIsFree(segment, 1));
  lv2.set("bus", 1.0f); // Bus 2
  const uint32_t before = std::atomic_ref<uint32_t>(segment->buses[1].publishCount).load();
  lv2.run(kFrames);
  EXPECT_TRUE(busIsFree(segment, 1));
  EXPECT_FALSE(busIsFree(segment, 2));
  EXPECT_EQ(std::atomic_ref<uint32_t>(segment->buses[1].publishCount).load(), before + 1);
  lv2.deactivate();
  EXPECT_TRUE(busIsFree(segment, 2));
}

INSTANTIATE_TEST_SUITE_P(Senders, Lv2Claim,
                         ::testing::Values(lv2test::kSendUri, lv2test::kCarrierUri));

} // namespace
