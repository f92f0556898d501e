// SPDX-License-Identifier: MIT
// A publisher thread publishing as fast as it can while a reader copies blocks: every
// block the reader delivers must be exactly one publication, never a mix of two.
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
  constexpr int kPatterns = 64;
  std::vector<linktest::PatternBlock> blocks;
  for (uint32_t k = 1; k <= kPatterns; ++k) blocks.emplace_back(kBus, k, 2048);
  auto framesOf = [](uint32_t k) { return 1 + static_cast<int>((k * 797u) % 2048u); };

  std::thread publisher([&] {
    for (uint32_t k = 1; !stop.load(std::memory_order_relaxed); ++k) {
      const linktest::PatternBlock &block = blocks[(k - 1) % kPatterns];
      audiolink::publishBlock(segment.get(), kBus,
                              {block.left.data(), block.right.data(), framesOf(k)});
    }
  });

  audiolink::LinkReader reader(segment.get());
  std::vector<float> left(2048), right(2048);
  long deliveries = 0, mismatches = 0, zeroTailErrors = 0;
  const auto end = std::chrono::steady_clock::now() + kDuration;
  while (std::chrono::steady_clock::now() < end) {
    if (!reader.read(kBus, left.data(), right.data(), 2048, false, false, 0.0)) continue;
    ++deliveries;
    const uint32_t k = reader.lastPublication;
    const int frames = framesOf(k);
    // Publication k was published from pattern block (k - 1) mod 64 + 1.
    const uint32_t pattern = (k - 1) % kPatterns + 1;
    if (!linktest::matchesPattern(kBus, pattern, left.data(), right.data(), frames)) ++mismatches;
    for (auto i = static_cast<size_t>(frames); i < 2048; ++i)
      if (left[i] != 0.0f || right[i] != 0.0f) ++zeroTailErrors;
  }
  stop.store(true);
  publisher.join();

  const uint32_t published = segment.bus(kBus).publishCount;
  RecordProperty("published", static_cast<int>(published));
  RecordProperty("delivered", static_cast<int>(deliveries));
  EXPECT_EQ(mismatches, 0) << "of " << deliveries << " deliveries";
  EXPECT_EQ(zeroTailErrors, 0);
  EXPECT_GT(deliveries, 100) << "the race was too one-sided to test anything";
  EXPECT_GT(static_cast<long>(published), 8 * deliveries / 100) << "the publisher hardly ran";
}

} // namespace
