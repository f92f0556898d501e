// SPDX-License-Identifier: MIT
// The carrier reader against a private segment: picks, checks, clamping and bookkeeping.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <vector>

#include "link/link_publisher.h"
#include "link/link_reader.h"
#include "link_fixture.h"

namespace {

using audiolink::LinkReader;
using linktest::matchesPattern;
using linktest::publishPattern;
using linktest::publishPatternStamped;

constexpr float kSentinel = -12345.0f;
constexpr uint64_t kMs = 1000000;

class LinkReaderTest : public ::testing::Test {
protected:
  // Room for the longest read plus a sentinel tail that no read may touch.
  static constexpr int kCapacity = 4096 + 16;

  LinkReaderTest()
      : reader(segment.get()), left(kCapacity, kSentinel), right(kCapacity, kSentinel) {}

  // A read with the transport stopped.
  bool readStopped(int bus, int frames) {
    return reader.read(bus, left.data(), right.data(), frames, false, false, 0.0);
  }
  bool readPlaying(int bus, int frames, double position) {
    return reader.read(bus, left.data(), right.data(), frames, true, true, position);
  }

  bool delivered(int bus, uint32_t k, int copied, int frames) const {
    return reader.lastPublication == k &&
           matchesPattern(bus, k, left.data(), right.data(), copied) && zeroFrom(copied, frames) &&
           untouchedFrom(frames);
  }
  bool zeroFrom(int from, int to) const {
    for (auto i = static_cast<size_t>(from); i < static_cast<size_t>(to); ++i)
      if (left[i] != 0.0f || right[i] != 0.0f) return false;
    return true;
  }
  bool untouchedFrom(int from) const {
    for (auto i = static_cast<size_t>(from); i < kCapacity; ++i)
      if (left[i] != kSentinel || right[i] != kSentinel) return false;
    return true;
  }
  bool silence(int frames) const { return zeroFrom(0, frames) && untouchedFrom(frames); }

  linktest::TempSegment segment;
  LinkReader reader;
  std::vector<float> left;
  std::vector<float> right;
};

TEST_F(LinkReaderTest, FreshSegmentDeliversSilenceOnEveryBus) {
  for (int bus = 1; bus <= 4; ++bus) {
    EXPECT_FALSE(readStopped(bus, 512));
    EXPECT_TRUE(silence(512));
    EXPECT_TRUE(reader.hasRead);
    EXPECT_EQ(reader.lastPublication, 0u);
  }
}

TEST_F(LinkReaderTest, InvalidArgumentsWriteNothingAndKeepTheState) {
  publishPattern(segment.get(), 1, 256);
  ASSERT_TRUE(readStopped(1, 256));
  const LinkReader before = reader;
  std::fill(left.begin(), left.end(), kSentinel);
  std::fill(right.begin(), right.end(), kSentinel);
  EXPECT_FALSE(reader.read(3, nullptr, right.data(), 256, true, true, 99.0));
  EXPECT_FALSE(reader.read(3, left.data(), nullptr, 256, true, true, 99.0));
  EXPECT_FALSE(reader.read(3, left.data(), right.data(), 0, true, true, 99.0));
  EXPECT_FALSE(reader.read(3, left.data(), right.data(), -5, true, true, 99.0));
  EXPECT_TRUE(untouchedFrom(0));
  EXPECT_EQ(reader.busIndex, before.busIndex);
  EXPECT_EQ(reader.lastPublication, before.lastPublication);
  EXPECT_EQ(reader.lastPosition, before.lastPosition);
  EXPECT_EQ(reader.hasRead, before.hasRead);
}

TEST_F(LinkReaderTest, WithoutSegmentReadsSilenceAndOnlyFollowsTheBus) {
  LinkReader detached(nullptr);
  EXPECT_FALSE(detached.read(3, left.data(), right.data(), 300, true, true, 512.0));
  EXPECT_TRUE(silence(300));
  EXPECT_EQ(detached.busIndex, 2);
  EXPECT_FALSE(detached.hasRead);
  EXPECT_FALSE(detached.lastPlaying);
  EXPECT_EQ(detached.lastPosition, 0.0);
}

TEST_F(LinkReaderTest, FirstReadTakesNewestThenFollowsInOrder) {
  for (int i = 0; i < 3; ++i) publishPattern(segment.get(), 1, 512);
  EXPECT_TRUE(readStopped(1, 512));
  EXPECT_TRUE(delivered(1, 3, 512, 512));
  publishPattern(segment.get(), 1, 512);
  publishPattern(segment.get(), 1, 512);
  EXPECT_TRUE(readStopped(1, 512));
  EXPECT_TRUE(delivered(1, 4, 512, 512));
  EXPECT_TRUE(readStopped(1, 512));
  EXPECT_TRUE(delivered(1, 5, 512, 512));
  // The sender stopped: the newest block is delivered again while it is fresh.
  EXPECT_TRUE(readStopped(1, 512));
  EXPECT_TRUE(delivered(1, 5, 512, 512));
}

TEST_F(LinkReaderTest, StaysInOrderWhileAtMostThreeBehindAndSkipsToNewestBeyond) {
  struct Case {
    int ahead;
    uint32_t expected; // relative to the last delivered publication
    int expectedOffset;
  } cases[] = {{1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 4, 4}, {5, 5, 5}, {12, 12, 12}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ahead);
    linktest::TempSegment fresh;
    LinkReader r(fresh.get());
    publishPattern(fresh.get(), 2, 64);
    ASSERT_TRUE(r.read(2, left.data(), right.data(), 64, false, false, 0.0));
    const uint32_t last = r.lastPublication;
    for (int i = 0; i < c.ahead; ++i) publishPattern(fresh.get(), 2, 64);
    ASSERT_TRUE(r.read(2, left.data(), right.data(), 64, false, false, 0.0));
    EXPECT_EQ(r.lastPublication, last + static_cast<uint32_t>(c.expectedOffset));
    EXPECT_TRUE(matchesPattern(2, r.lastPublication, left.data(), right.data(), 64));
  }
}

TEST_F(LinkReaderTest, SkipsFromTenToFifteen) {
  for (int i = 0; i < 10; ++i) publishPattern(segment.get(), 1, 128);
  ASSERT_TRUE(readStopped(1, 128));
  ASSERT_EQ(reader.lastPublication, 10u);
  for (int i = 0; i < 5; ++i) publishPattern(segment.get(), 1, 128);
  EXPECT_TRUE(readStopped(1, 128));
  EXPECT_TRUE(delivered(1, 15, 128, 128));
}

TEST_F(LinkReaderTest, SenderStartingOverIsFoundByTheNewestFirstSearch) {
  for (int i = 0; i < 10; ++i) publishPattern(segment.get(), 1, 128);
  ASSERT_TRUE(readStopped(1, 128));
  // A new sender starts counting again from 1.
  segment.bus(1).publishCount = 0;
  publishPattern(segment.get(), 1, 128);
  publishPattern(segment.get(), 1, 128);
  EXPECT_TRUE(readStopped(1, 128));
  EXPECT_TRUE(delivered(1, 2, 128, 128));
}

TEST_F(LinkReaderTest, NextInOrderThatFailsFallsBackToNewest) {
  publishPattern(segment.get(), 1, 128);
  ASSERT_TRUE(readStopped(1, 128));
  publishPattern(segment.get(), 1, 128);
  publishPattern(segment.get(), 1, 128);
  segment.slot(1, 2).frameCount = 0;
  EXPECT_TRUE(readStopped(1, 128));
  EXPECT_TRUE(delivered(1, 3, 128, 128));
}

TEST_F(LinkReaderTest, FreshnessLimitAndFutureStamps) {
  const uint64_t now = audiolink::monotonicClockNs() + 1000 * kMs;
  struct Case {
    const char *what;
    uint64_t stamp;
    bool delivered;
  } cases[] = {
      {"just published", now, true},
      {"exactly 160 ms old", now - 160 * kMs, true},
      {"160 ms and 1 ns old", now - 160 * kMs - 1, false},
      {"a second old", now - 1000 * kMs, false},
      {"1 ns in the future", now + 1, false},
      {"far in the future", now + 1000 * kMs, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    linktest::TempSegment fresh;
    LinkReader r(fresh.get());
    const uint32_t k = publishPatternStamped(fresh.get(), 1, 256, c.stamp);
    EXPECT_EQ(r.readAt(now, 1, left.data(), right.data(), 256, false, false, 0.0), c.delivered);
    EXPECT_EQ(r.lastPublication, c.delivered ? k : 0u);
    if (c.delivered) {
      EXPECT_TRUE(matchesPattern(1, k, left.data(), right.data(), 256));
    } else {
      EXPECT_TRUE(zeroFrom(0, 256));
    }
  }
}

TEST_F(LinkReaderTest, StoppedSenderIsRepeatedUntilItsBlockIsStale) {
  const uint64_t published = audiolink::monotonicClockNs();
  const uint32_t k = publishPatternStamped(segment.get(), 1, 256, published);
  for (uint64_t age : {uint64_t{0}, 50 * kMs, 100 * kMs, 160 * kMs}) {
    EXPECT_TRUE(
        reader.readAt(published + age, 1, left.data(), right.data(), 256, false, false, 0.0));
    EXPECT_TRUE(delivered(1, k, 256, 256));
  }
  EXPECT_FALSE(
      reader.readAt(published + 161 * kMs, 1, left.data(), right.data(), 256, false, false, 0.0));
  EXPECT_TRUE(silence(256));
  EXPECT_EQ(reader.lastPublication, k) << "a failure keeps the last delivered publication";
}

TEST_F(LinkReaderTest, StaleNewestFallsBackToAnOlderFreshBlock) {
  const uint64_t now = audiolink::monotonicClockNs();
  publishPatternStamped(segment.get(), 1, 64, now - 10 * kMs);
  publishPatternStamped(segment.get(), 1, 64, now - 200 * kMs);
  EXPECT_TRUE(reader.readAt(now, 1, left.data(), right.data(), 64, false, false, 0.0));
  EXPECT_TRUE(delivered(1, 1, 64, 64));
}

TEST_F(LinkReaderTest, FrameCountsShortLongAndLimited) {
  struct Case {
    int published;
    int frames;
    int copied;
  } cases[] = {{128, 512, 128}, {2048, 4096, 2048}, {2048, 100, 100},
               {1, 1, 1},       {300, 300, 300},    {2048, 2048, 2048}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.published << " read as " << c.frames);
    std::fill(left.begin(), left.end(), kSentinel);
    std::fill(right.begin(), right.end(), kSentinel);
    const uint32_t k = publishPattern(segment.get(), 3, c.published);
    EXPECT_TRUE(readStopped(3, c.frames));
    EXPECT_TRUE(delivered(3, k, c.copied, c.frames));
  }
}

TEST_F(LinkReaderTest, SlotWithFrameCountOutOfRangeIsSkipped) {
  for (int32_t bad : {0, -1, 2049, std::numeric_limits<int32_t>::max()}) {
    SCOPED_TRACE(bad);
    linktest::TempSegment fresh;
    LinkReader r(fresh.get());
    publishPattern(fresh.get(), 1, 64);
    publishPattern(fresh.get(), 1, 64);
    fresh.slot(1, 2).frameCount = bad;
    EXPECT_TRUE(r.read(1, left.data(), right.data(), 64, false, false, 0.0));
    EXPECT_EQ(r.lastPublication, 1u);
    fresh.slot(1, 1).frameCount = bad;
    EXPECT_FALSE(r.read(1, left.data(), right.data(), 64, false, false, 0.0));
    EXPECT_TRUE(zeroFrom(0, 64));
  }
}

TEST_F(LinkReaderTest, SlotWhoseSequenceIsNotTwiceItsPublicationIsSkipped) {
  publishPattern(segment.get(), 1, 64);
  publishPattern(segment.get(), 1, 64);
  segment.slot(1, 2).sequence = 3; // being rewritten
  EXPECT_TRUE(readStopped(1, 64));
  EXPECT_TRUE(delivered(1, 1, 64, 64));
  segment.slot(1, 1).sequence = 2 * 9; // holds publication 9, not 1
  EXPECT_FALSE(readStopped(1, 64));
}

TEST_F(LinkReaderTest, OnlyTheEightNewestPublicationsAreCandidates) {
  for (int i = 0; i < 9; ++i) publishPattern(segment.get(), 1, 64);
  // Spoil the eight newest. Publication 9 overwrote slot 0; marking that slot as holding
  // publication 1 again spoils 9 and leaves a block that only a ninth candidate would take.
  for (uint32_t k = 2; k <= 8; ++k) segment.slot(1, k).frameCount = 0;
  segment.slot(1, 9).sequence = 2 * 1;
  EXPECT_FALSE(readStopped(1, 64));
  EXPECT_EQ(reader.lastPublication, 0u);
}

TEST_F(LinkReaderTest, BusNumbersAreClamped) {
  for (int bus = 1; bus <= 4; ++bus) publishPattern(segment.get(), bus, 32);
  struct Case {
    int bus;
    int index;
  } cases[] = {{-3, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {9, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bus);
    LinkReader r(segment.get());
    EXPECT_TRUE(r.read(c.bus, left.data(), right.data(), 32, false, false, 0.0));
    EXPECT_EQ(r.busIndex, c.index);
    EXPECT_TRUE(matchesPattern(c.index + 1, 1, left.data(), right.data(), 32));
  }
}

TEST_F(LinkReaderTest, BusSwitchForgetsTheLastPublication) {
  for (int i = 0; i < 3; ++i) publishPattern(segment.get(), 2, 64);
  for (int i = 0; i < 5; ++i) publishPattern(segment.get(), 3, 64);
  ASSERT_TRUE(readStopped(2, 64));
  ASSERT_EQ(reader.lastPublication, 3u);
  // Remembering publication 3 would make 4 the next in order on bus 3.
  EXPECT_TRUE(readStopped(3, 64));
  EXPECT_TRUE(delivered(3, 5, 64, 64));
  EXPECT_EQ(reader.busIndex, 2);
}

TEST_F(LinkReaderTest, ClampedBusNumbersOfOneBusAreNoSwitch) {
  for (int i = 0; i < 3; ++i) publishPattern(segment.get(), 4, 64);
  ASSERT_TRUE(readStopped(4, 64));
  publishPattern(segment.get(), 4, 64);
  publishPattern(segment.get(), 4, 64);
  EXPECT_TRUE(readStopped(11, 64));
  EXPECT_TRUE(delivered(4, 4, 64, 64));
}

TEST_F(LinkReaderTest, TransportAlignedPickTakesTheBlockOfThePreviousPosition) {
  for (double position : {0.0, 512.0, 1024.0})
    publishPattern(segment.get(), 1, 512, true, position);
  EXPECT_TRUE(readPlaying(1, 512, 0.0));
  EXPECT_EQ(reader.lastPublication, 3u) << "nothing read before: newest";
  EXPECT_TRUE(readPlaying(1, 512, 512.0));
  EXPECT_TRUE(delivered(1, 1, 512, 512)) << "the block published for position 0";
  EXPECT_TRUE(readPlaying(1, 512, 1024.0));
  EXPECT_TRUE(delivered(1, 2, 512, 512)) << "the block published for position 512";
  EXPECT_EQ(reader.lastPosition, 1024.0);
}

TEST_F(LinkReaderTest, TransportAlignedPickNeedsEveryCondition) {
  // Blocks 1..3 at positions 0, 512, 1024; a first read at position 0, then a second read.
  // The aligned pick delivers block 1; every other case falls to the ordered pick (4).
  struct Case {
    const char *what;
    bool firstValid, firstPlaying, secondValid, secondPlaying;
    double secondPosition;
    bool slotHasPosition;
    double slotOffset; // added to the position of block 1
    uint32_t expected;
  } cases[] = {
      {"all conditions", true, true, true, true, 512.0, true, 0.0, 1},
      {"slot position 0.5 away", true, true, true, true, 512.0, true, 0.5, 1},
      {"slot position 0.6 away", true, true, true, true, 512.0, true, 0.6, 4},
      // A NaN distance is not greater than 0.5.
      {"slot position NaN", true, true, true, true, 512.0, true,
       std::numeric_limits<double>::quiet_NaN(), 1},
      {"slot without position", true, true, true, true, 512.0, false, 0.0, 4},
      {"host stopped now", true, true, true, false, 512.0, true, 0.0, 4},
      {"no time info now", true, true, false, true, 512.0, true, 0.0, 4},
      {"host stopped before", true, false, true, true, 512.0, true, 0.0, 4},
      {"no time info before", false, true, true, true, 512.0, true, 0.0, 4},
      {"position moved 0.5", true, true, true, true, 0.5, true, 0.0, 4},
      {"position moved 0.6", true, true, true, true, 0.6, true, 0.0, 1},
      {"position moved back", true, true, true, true, -512.0, true, 0.0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    linktest::TempSegment fresh;
    LinkReader r(fresh.get());
    publishPattern(fresh.get(), 1, 256, c.slotHasPosition, 0.0 + c.slotOffset);
    publishPattern(fresh.get(), 1, 256, true, 512.0);
    publishPattern(fresh.get(), 1, 256, true, 1024.0);
    ASSERT_TRUE(r.read(1, left.data(), right.data(), 256, c.firstValid, c.firstPlaying, 0.0));
    ASSERT_EQ(r.lastPublication, 3u);
    publishPattern(fresh.get(), 1, 256, true, 1536.0);
    EXPECT_TRUE(r.read(1, left.data(), right.data(), 256, c.secondValid, c.secondPlaying,
                       c.secondPosition));
    EXPECT_EQ(r.lastPublication, c.expected);
    EXPECT_TRUE(matchesPattern(1, c.expected, left.data(), right.data(), 256));
  }
}

TEST_F(LinkReaderTest, TransportAlignedPickSkipsStaleBlocks) {
  const float samples[64] = {};
  audiolink::publishBlockStamped(segment.get(), 1, {samples, samples, 64, true, 0.0},
                                 audiolink::monotonicClockNs() - 300 * kMs);
  publishPattern(segment.get(), 1, 64, true, 64.0);
  ASSERT_TRUE(readPlaying(1, 64, 0.0));
  ASSERT_EQ(reader.lastPublication, 2u);
  EXPECT_TRUE(readPlaying(1, 64, 64.0));
  EXPECT_TRUE(delivered(1, 2, 64, 64)) << "the stale aligned block loses to the ordered pick";
}

TEST_F(LinkReaderTest, BookkeepingAfterSuccessFailureAndReset) {
  const uint32_t k = publishPattern(segment.get(), 2, 64);
  ASSERT_TRUE(reader.read(2, left.data(), right.data(), 64, true, false, 77.0));
  EXPECT_TRUE(reader.hasRead);
  EXPECT_TRUE(reader.lastTimeInfoValid);
  EXPECT_FALSE(reader.lastPlaying);
  EXPECT_EQ(reader.lastPosition, 77.0);
  EXPECT_EQ(reader.lastPublication, k);
  EXPECT_EQ(reader.busIndex, 1);

  segment.slot(2, k).frameCount = 0;
  EXPECT_FALSE(reader.read(2, left.data(), right.data(), 64, false, true, 99.0));
  EXPECT_TRUE(reader.hasRead);
  EXPECT_FALSE(reader.lastTimeInfoValid);
  EXPECT_TRUE(reader.lastPlaying);
  EXPECT_EQ(reader.lastPosition, 99.0);
  EXPECT_EQ(reader.lastPublication, k);

  reader.reset();
  EXPECT_EQ(reader.segment, segment.get());
  EXPECT_FALSE(reader.hasRead);
  EXPECT_FALSE(reader.lastTimeInfoValid);
  EXPECT_FALSE(reader.lastPlaying);
  EXPECT_EQ(reader.lastPosition, 0.0);
  EXPECT_EQ(reader.lastPublication, 0u);
  EXPECT_EQ(reader.busIndex, -1);
}

TEST_F(LinkReaderTest, NonFiniteSamplesArriveAsZero) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float tiny = std::numeric_limits<float>::denorm_min();
  const float l[6] = {0.25f, nan, -inf, inf, -0.5f, tiny};
  const float r[6] = {-nan, 1.0f, std::numeric_limits<float>::signaling_NaN(), -2.0f, inf, 3.0f};
  audiolink::publishBlock(segment.get(), 1, {l, r, 6});
  ASSERT_TRUE(readStopped(1, 6));
  const float expectedLeft[6] = {0.25f, 0.0f, 0.0f, 0.0f, -0.5f, tiny};
  const float expectedRight[6] = {0.0f, 1.0f, 0.0f, -2.0f, 0.0f, 3.0f};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(left[i], expectedLeft[i]) << i;
    EXPECT_EQ(right[i], expectedRight[i]) << i;
  }
}

// A slot rewritten while the reader copies it: the copy is thrown away. The sender's write
// is staged by a fault handler: one page of the slot's right channel is unreadable, and the
// first touch marks the slot as being rewritten before the copy goes on.
audiolink::LinkSlot *rewrittenSlot = nullptr;
void *guardedPage = nullptr;
size_t guardedPageSize = 0;
int rewrites = 0;

void rewriteDuringCopy(int) {
  __atomic_store_n(&rewrittenSlot->sequence, 2 * 99 + 1, __ATOMIC_RELEASE);
  mprotect(guardedPage, guardedPageSize, PROT_READ | PROT_WRITE);
  ++rewrites;
}

// The publisher paused halfway through rewriting a slot: the fault handler, run by the
// publisher's first write to the guarded page, reads while the slot holds half a block.
LinkReader *pausedReader = nullptr;
float *pausedLeft = nullptr;
float *pausedRight = nullptr;
bool readWhilePaused = false;

void readDuringRewrite(int) {
  mprotect(guardedPage, guardedPageSize, PROT_READ | PROT_WRITE);
  readWhilePaused = pausedReader->read(1, pausedLeft, pausedRight, 2048, false, false, 0.0);
  ++rewrites;
}

class RewriteDuringCopy : public LinkReaderTest {
protected:
  void guard(uint32_t k, void (*handler)(int) = rewriteDuringCopy) {
    rewrittenSlot = &segment.slot(1, k);
    guardedPageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<uintptr_t>(rewrittenSlot->right);
    const auto end = begin + sizeof rewrittenSlot->right;
    const uintptr_t page = (begin + guardedPageSize - 1) & ~uintptr_t(guardedPageSize - 1);
    if (page + guardedPageSize > end) GTEST_SKIP() << "no whole page inside one channel";
    guardedPage = reinterpret_cast<void *>(page);
    rewrites = 0;
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGSEGV, &action, &previous), 0);
    ASSERT_EQ(mprotect(guardedPage, guardedPageSize, PROT_NONE), 0);
  }
  void TearDown() override {
    if (guardedPage != nullptr) {
      mprotect(guardedPage, guardedPageSize, PROT_READ | PROT_WRITE);
      sigaction(SIGSEGV, &previous, nullptr);
      guardedPage = nullptr;
    }
  }
  struct sigaction previous = {};
};

TEST_F(RewriteDuringCopy, OlderCandidateOverwritesTheDiscardedCopy) {
  publishPattern(segment.get(), 1, 2048);
  publishPattern(segment.get(), 1, 2048);
  guard(2);
  if (IsSkipped()) return;
  EXPECT_TRUE(readStopped(1, 2048));
  EXPECT_EQ(rewrites, 1);
  EXPECT_TRUE(delivered(1, 1, 2048, 2048));
}

TEST_F(RewriteDuringCopy, OnlyCandidateLeavesSilence) {
  publishPattern(segment.get(), 1, 2048);
  guard(1);
  if (IsSkipped()) return;
  EXPECT_FALSE(readStopped(1, 2048));
  EXPECT_EQ(rewrites, 1);
  EXPECT_TRUE(silence(2048));
  EXPECT_EQ(reader.lastPublication, 0u);
}

// While publication 1's slot is rewritten for publication 9 it must not read as publication
// 1, which a newest-first search reaches when every newer block is stale.
TEST_F(RewriteDuringCopy, SlotBeingRewrittenMatchesNoPublication) {
  publishPattern(segment.get(), 1, 2048);
  const uint64_t stale = audiolink::monotonicClockNs() - 500 * kMs;
  for (int k = 2; k <= 8; ++k) publishPatternStamped(segment.get(), 1, 2048, stale);
  ASSERT_TRUE(readStopped(1, 2048));
  ASSERT_TRUE(delivered(1, 1, 2048, 2048));

  pausedReader = &reader;
  pausedLeft = left.data();
  pausedRight = right.data();
  readWhilePaused = true;
  guard(9, readDuringRewrite);
  if (IsSkipped()) return;
  ASSERT_EQ(publishPattern(segment.get(), 1, 2048), 9u);
  EXPECT_EQ(rewrites, 1);
  EXPECT_FALSE(readWhilePaused);
  EXPECT_TRUE(silence(2048));

  EXPECT_TRUE(readStopped(1, 2048));
  EXPECT_TRUE(delivered(1, 9, 2048, 2048));
}

} // namespace
