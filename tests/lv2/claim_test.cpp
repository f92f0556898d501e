// SPDX-License-Identifier: MIT
// The LV2 senders hold their bus from activate to deactivate only, as the VST ones hold it
// from switch-on to switch-off: an instance the host has not activated leaves the bus to
// the one it runs.
#include <sys/resource.h>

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

// A VST sender and an LV2 sender in one process, on one bus: whichever holds it, the other
// waits and takes it with its next block once the holder is switched off. Made while the
// process can open no more files, the waiting one still claims: a claim needs none.
TEST(Lv2ClaimWithVst, TheBusPassesBetweenTheFormatsBothWays) {
  audiolink::LinkSegment *segment = audiolink::openLinkSegment();
  ASSERT_NE(segment, nullptr);
  lv2test::VstPlugin vst(COBALTMOUTH_SEND_PLUGIN_PATH);
  ASSERT_TRUE(vst.instance);
  vst.instance->configure(48000.0, kFrames);
  hostkit::ChannelBuffers in(2, kFrames), out(2, kFrames);
  const auto vstPublishes = [&] {
    const uint32_t before = published(segment);
    vst.instance->process(in.pointers(), out.pointers(), kFrames);
    return published(segment) - before;
  };

  // Loaded once before: a library cannot be opened without a descriptor.
  const lv2host::Instance loaded(world(), lv2test::kSendUri, 48000.0, kFrames);
  ASSERT_TRUE(loaded.ok());
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  const rlimit none{0, files.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  lv2host::Instance lv2(world(), lv2test::kSendUri, 48000.0, kFrames);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
  ASSERT_TRUE(lv2.ok());
  lv2.set("bus", kBus - 1);

  // The VST sender holds the bus; the LV2 one waits, then takes it.
  vst.instance->resume();
  EXPECT_EQ(vstPublishes(), 1u);
  lv2.activate();
  EXPECT_EQ(publishedBy(lv2, segment), 0u);
  vst.instance->suspend();
  EXPECT_EQ(publishedBy(lv2, segment), 1u);
  // And back: the VST sender waits while the LV2 one holds the bus.
  vst.instance->resume();
  EXPECT_EQ(vstPublishes(), 0u);
  lv2.deactivate();
  EXPECT_EQ(vstPublishes(), 1u);
  vst.instance->suspend();
  EXPECT_TRUE(busIsFree(segment));
}

INSTANTIATE_TEST_SUITE_P(Senders, Lv2Claim,
                         ::testing::Values(lv2test::kSendUri, lv2test::kCarrierUri));

} // namespace
