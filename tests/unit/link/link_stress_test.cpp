// SPDX-License-Identifier: MIT
// A publisher thread publishing as fast as it can while a reader copies blocks: every frame
// the reader delivers comes whole from one slot, never a mix of two.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "link/link_publisher.h"
#include "link/link_reader.h"
#include "link_fixture.h"

namespace {

constexpr int kBus = 2;
constexpr auto kDuration = std::chrono::milliseconds(1500);

TEST(LinkStress, TornCopiesAreNeverDelivered) {
  linktest::TempSegment segment;
  std::atomic<bool> stop{false};

  // The blocks are prepared up front, so the publisher does nothing but publish. Their
  // lengths vary, so that slots hold blocks of different sizes as they are overwritten.
  constexpr int kBlocks = 64;
  auto framesOf = [](uint32_t k) { return 1 + static_cast<int>((k * 797u) % 2048u); };
  std::vector<linktest::CountingBlock> blocks;
  int64_t first = 0;
  for (uint32_t k = 1; k <= kBlocks; ++k) {
    blocks.emplace_back(first, framesOf(k));
    first += framesOf(k);
  }

  std::thread publisher([&] {
    for (uint32_t k = 1; !stop.load(std::memory_order_relaxed); ++k) {
      const linktest::CountingBlock &block = blocks[(k - 1) % kBlocks];
      audiolink::publishBlock(
          segment.get(), kBus,
          {block.left.data(), block.right.data(), framesOf((k - 1) % kBlocks + 1)});
    }
  });

  audiolink::LinkReader reader(segment.get());
  std::vector<float> left(2048), right(2048);
  long deliveries = 0, damaged = 0;
  const auto end = std::chrono::steady_clock::now() + kDuration;
  while (std::chrono::steady_clock::now() < end) {
    if (!reader.read(kBus, left.data(), right.data(), 2048, audiolink::ReadTransport{})) continue;
    ++deliveries;
    damaged += linktest::countingDamage(left.data(), right.data(), 2048);
  }
  stop.store(true);
  publisher.join();

  const uint32_t published = segment.bus(kBus).publishCount;
  RecordProperty("published", static_cast<int>(published));
  RecordProperty("delivered", static_cast<int>(deliveries));
  EXPECT_EQ(damaged, 0) << "frames, in " << deliveries << " deliveries";
  EXPECT_GT(deliveries, 100) << "the race was too one-sided to test anything";
  EXPECT_GT(static_cast<long>(published), 8 * deliveries / 100) << "the publisher hardly ran";
}

} // namespace
