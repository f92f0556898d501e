// SPDX-License-Identifier: MIT
// The carrier reader against a private segment: where it starts, the checks on every slot,
// a stopped sender, clamping and bookkeeping. link_stream_test follows long streams.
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
using audiolink::ReadTransport;
using linktest::matchesPattern;
using linktest::publishPattern;
using linktest::publishPatternStamped;

// Publishes known blocks into a private segment, sometimes spoils a slot or sets its stamp, then
// reads and compares buffers, return value, place in the stream and counters. A publication's
// number fixes its samples, so each comparison shows which block arrived. Tests that depend on age
// pass the time to readAt instead of waiting. Table tests mostly open a new segment and reader per
// case, so no place or block carries over. The last test makes a page unreadable to interrupt a
// copy halfway. The sentinel is negative, which no pattern sample is, so an untouched frame cannot
// pass for a delivered one.
constexpr float kSentinel = -12345.0f;
// Stamps and read times are in nanoseconds; this is one millisecond of them.
constexpr uint64_t kMs = 1000000;

class LinkReaderTest : public ::testing::Test {
protected:
  // Room for the longest read plus a sentinel tail that no read may touch.
  static constexpr int kCapacity = 4096 + 16;

  LinkReaderTest()
      : reader(segment.get()), left(kCapacity, kSentinel), right(kCapacity, kSentinel) {}

  // A read with the transport stopped.
  bool readStopped(int bus, int frames) {
    return reader.read(bus, left.data(), right.data(), frames, ReadTransport{});
  }
  bool readPlaying(int bus, int frames, double position) {
    return reader.read(bus, left.data(), right.data(), frames, ReadTransport{true, true, position});
  }

  // Publication k's pattern in the first `copied` frames, zeros up to `frames`, nothing
  // written beyond.
  bool delivered(int bus, uint32_t k, int copied, int frames) const {
    return matchesPattern(bus, k, left.data(), right.data(), copied) && zeroFrom(copied, frames) &&
           untouchedFrom(frames);
  }
  // The range excludes `to`, so a read filled completely (copied equal to frames) leaves nothing
  // to check and passes.
  bool zeroFrom(int from, int to) const {
    for (auto i = static_cast<size_t>(from); i < static_cast<size_t>(to); ++i)
      if (left[i] != 0.0f || right[i] != 0.0f) return false;
    return true;
  }
  // Holds only if the buffers carried the sentinel from here on before the read; a test that reads
  // a longer block first must fill them again.
  bool untouchedFrom(int from) const {
    for (auto i = static_cast<size_t>(from); i < kCapacity; ++i)
      if (left[i] != kSentinel || right[i] != kSentinel) return false;
    return true;
  }
  bool silence(int frames) const { return zeroFrom(0, frames) && untouchedFrom(frames); }

  // Declared before the reader because the reader is built from it; destruction runs the other
  // way, so the reader is gone before the segment is unmapped.
  linktest::TempSegment segment;
  LinkReader reader;
  std::vector<float> left;
  std::vector<float> right;
};

TEST_F(LinkReaderTest, FreshSegmentDeliversSilenceOnEveryBus) {
  for (int bus = 1; bus <= 4; ++bus) {
    // The first read finds sentinels in the buffers, so the silence check shows that zeros were
    // really written.
    EXPECT_FALSE(readStopped(bus, 512));
    EXPECT_TRUE(silence(512));
    EXPECT_FALSE(reader.following());
  }
  EXPECT_EQ(reader.counters().framesDelivered, 0u);
  EXPECT_EQ(reader.counters().zerosInserted, 0u) << "no live bus, nothing missing";
}

TEST_F(LinkReaderTest, InvalidArgumentsWriteNothingAndKeepTheState) {
  publishPattern(segment.get(), 1, 256);
  ASSERT_TRUE(readStopped(1, 256));
  const uint32_t next = reader.nextPublication();
  // The good read above left 256 pattern frames; without refilling, untouchedFrom(0) could not
  // hold.
  std::fill(left.begin(), left.end(), kSentinel);
  std::fill(right.begin(), right.end(), kSentinel);
  // Another bus and a playing transport are asked for, so a call that took over its arguments
  // before checking them would show: the bus index would become 2.
  const ReadTransport playing{true, true, 99.0};
  EXPECT_FALSE(reader.read(3, nullptr, right.data(), 256, playing));
  EXPECT_FALSE(reader.read(3, left.data(), nullptr, 256, playing));
  EXPECT_FALSE(reader.read(3, left.data(), right.data(), 0, playing));
  EXPECT_FALSE(reader.read(3, left.data(), right.data(), -5, playing));
  EXPECT_TRUE(untouchedFrom(0));
  EXPECT_EQ(reader.busIndex(), 0);
  EXPECT_EQ(reader.nextPublication(), next);
}

TEST_F(LinkReaderTest, WithoutSegmentReadsSilenceAndOnlyFollowsTheBus) {
  LinkReader detached(nullptr);
  EXPECT_FALSE(detached.read(3, left.data(), right.data(), 300, ReadTransport{true, true, 512.0}));
  EXPECT_TRUE(silence(300));
  // The bus is noted even with nothing to read: bus 3 is index 2.
  EXPECT_EQ(detached.busIndex(), 2);
  EXPECT_FALSE(detached.following());
}

TEST_F(LinkReaderTest, FirstReadTakesNewestThenFollowsInOrder) {
  // Three blocks are waiting, so starting at the oldest (1) and starting at the newest (3) give
  // different samples.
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
  // Being one block behind after the two publications is ordinary following and must not count as
  // a jump.
  EXPECT_EQ(reader.counters().jumps, 0u);
}

TEST_F(LinkReaderTest, AReaderFarBehindJumpsToTheMarginInsteadOfLagging) {
  struct Case {
    int ahead; // blocks published between two reads of one block
    bool jumps;
  } cases[] = {{1, false}, {2, false}, {3, false}, {4, false}, {5, true}, {12, true}};
  // The reader has taken publication 1 and expects 2. With 4 blocks ahead the newest is 5 and it
  // still takes 2; with 5 ahead the newest is 6, it jumps, and 6 comes next.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ahead);
    linktest::TempSegment fresh;
    LinkReader r(fresh.get());
    publishPattern(fresh.get(), 2, 64);
    ASSERT_TRUE(r.read(2, left.data(), right.data(), 64, ReadTransport{}));
    for (int i = 0; i < c.ahead; ++i) publishPattern(fresh.get(), 2, 64);
    ASSERT_TRUE(r.read(2, left.data(), right.data(), 64, ReadTransport{}));
    EXPECT_EQ(r.counters().jumps, c.jumps ? 1u : 0u);
    const auto newest = static_cast<uint32_t>(1 + c.ahead);
    if (c.jumps) {
      // Faded over to the margin behind the newest (one reader and one sender block): the
      // newest block comes next.
      EXPECT_EQ(r.nextPublication(), newest);
      // The jumping read itself is a fade and matches no single pattern, so only the read after it
      // is compared.
      ASSERT_TRUE(r.read(2, left.data(), right.data(), 64, ReadTransport{}));
      EXPECT_TRUE(matchesPattern(2, newest, left.data(), right.data(), 64));
    } else {
      EXPECT_TRUE(matchesPattern(2, 2, left.data(), right.data(), 64));
      EXPECT_EQ(r.nextPublication(), 3u);
    }
  }
}

TEST_F(LinkReaderTest, SenderStartingOverIsFollowedFromItsNewestBlock) {
  for (int i = 0; i < 10; ++i) publishPattern(segment.get(), 1, 128);
  ASSERT_TRUE(readStopped(1, 128));
  // A new sender starts counting again from 1.
  segment.bus(1).publishCount = 0;
  // These two blocks get the numbers 1 and 2, both below the 11 the reader expects; waiting for 11
  // would leave it silent.
  publishPattern(segment.get(), 1, 128);
  publishPattern(segment.get(), 1, 128);
  EXPECT_TRUE(readStopped(1, 128));
  EXPECT_TRUE(delivered(1, 2, 128, 128));
  EXPECT_EQ(reader.counters().jumps, 0u) << "a new sender is a start, not a drift";
}

TEST_F(LinkReaderTest, AnUnreadableSlotInTheStreamIsPassedForTheNewest) {
  publishPattern(segment.get(), 1, 128);
  ASSERT_TRUE(readStopped(1, 128));
  publishPattern(segment.get(), 1, 128);
  publishPattern(segment.get(), 1, 128);
  // The reader expects publication 2, whose slot now claims no frames. Publication 3 is intact, so
  // the read must go on to it instead of giving silence.
  segment.slot(1, 2).frameCount = 0;
  EXPECT_TRUE(readStopped(1, 128));
  EXPECT_TRUE(delivered(1, 3, 128, 128));
}

TEST_F(LinkReaderTest, FreshnessLimitAndFutureStamps) {
  // Lying a second ahead of the clock, `now` can have 1000 ms subtracted without the unsigned
  // value wrapping, even soon after the clock started at zero.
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
    // With a new segment the case's block is the only one, so a refused stamp must end in silence
    // and not in an older block.
    linktest::TempSegment fresh;
    LinkReader r(fresh.get());
    const uint32_t k = publishPatternStamped(fresh.get(), 1, 256, c.stamp);
    // Passing the time makes the limits exact to the nanosecond: an age of 160 ms is still
    // accepted, 1 ns more is not, and a stamp even 1 ns ahead is refused.
    EXPECT_EQ(r.readAt(now, 1, left.data(), right.data(), 256, ReadTransport{}), c.delivered);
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
  // Nothing is published between these reads, so each must give block k again, up to and including
  // the age of 160 ms.
  for (uint64_t age : {uint64_t{0}, 50 * kMs, 100 * kMs, 160 * kMs}) {
    EXPECT_TRUE(reader.readAt(published + age, 1, left.data(), right.data(), 256, ReadTransport{}));
    EXPECT_TRUE(delivered(1, k, 256, 256));
  }
  EXPECT_FALSE(
      reader.readAt(published + 161 * kMs, 1, left.data(), right.data(), 256, ReadTransport{}));
  EXPECT_TRUE(silence(256));
  // The sender comes back: its next block follows at once.
  const uint32_t again = publishPatternStamped(segment.get(), 1, 256, published + 300 * kMs);
  // Stamp and read time are both 300 ms after the first block, so the age is 0 whatever the real
  // clock says.
  EXPECT_TRUE(
      reader.readAt(published + 300 * kMs, 1, left.data(), right.data(), 256, ReadTransport{}));
  EXPECT_TRUE(delivered(1, again, 256, 256));
}

TEST_F(LinkReaderTest, FrameCountsShortLongAndLimited) {
  struct Case {
    int published;
    int frames;
    int copied;
  } cases[] = {{128, 512, 128}, {2048, 4096, 2048}, {2048, 100, 100},
               {1, 1, 1},       {300, 300, 300},    {2048, 2048, 2048}};
  // The block length, the read length and the buffers limit each other: 128 frames read as 512
  // give 128 samples and 384 zeros, 2048 read as 100 give 100 and no zeros.
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.published << " read as " << c.frames);
    linktest::TempSegment fresh;
    LinkReader r(fresh.get());
    // The buffers are shared by all cases: the 4096-frame read would otherwise leave its data
    // beyond frame 100, where the next case expects sentinels.
    std::fill(left.begin(), left.end(), kSentinel);
    std::fill(right.begin(), right.end(), kSentinel);
    const uint32_t k = publishPattern(fresh.get(), 3, c.published);
    EXPECT_TRUE(r.read(3, left.data(), right.data(), c.frames, ReadTransport{}));
    EXPECT_TRUE(delivered(3, k, c.copied, c.frames));
    EXPECT_EQ(r.counters().framesDelivered, static_cast<uint64_t>(c.copied));
    EXPECT_EQ(r.counters().zerosInserted, static_cast<uint64_t>(c.frames - c.copied));
  }
}

TEST_F(LinkReaderTest, SlotsThatCannotHoldTheirPublicationAreNeverCopied) {
  struct Case {
    const char *what;
    // Captureless lambdas convert to this pointer. A finished slot of publication k has the
    // sequence 2k, so slot 2 should show 4: an odd 3 means a write in progress, and 18 belongs to
    // publication 9. Frame counts are valid from 1 to 2048.
    void (*spoil)(audiolink::LinkSlot &slot);
  } cases[] = {
      {"frame count 0", [](audiolink::LinkSlot &s) { s.frameCount = 0; }},
      {"frame count -1", [](audiolink::LinkSlot &s) { s.frameCount = -1; }},
      {"frame count 2049", [](audiolink::LinkSlot &s) { s.frameCount = 2049; }},
      {"frame count INT32_MAX",
       [](audiolink::LinkSlot &s) { s.frameCount = std::numeric_limits<int32_t>::max(); }},
      {"being rewritten", [](audiolink::LinkSlot &s) { s.sequence = 3; }},
      {"holding another publication", [](audiolink::LinkSlot &s) { s.sequence = 2 * 9; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    linktest::TempSegment fresh;
    LinkReader r(fresh.get());
    publishPattern(fresh.get(), 1, 64);
    ASSERT_TRUE(r.read(1, left.data(), right.data(), 64, ReadTransport{}));
    publishPattern(fresh.get(), 1, 64);
    // Spoiling comes after publishing, which would set these fields again. Publication 1 is still
    // intact and fresh, but the reader must not fall back to it.
    c.spoil(fresh.slot(1, 2));
    // The next block in the stream is spoilt and it is the newest: nothing to deliver.
    EXPECT_FALSE(r.read(1, left.data(), right.data(), 64, ReadTransport{}));
    EXPECT_TRUE(zeroFrom(0, 64));
    // A good block after it is taken.
    publishPattern(fresh.get(), 1, 64);
    EXPECT_TRUE(r.read(1, left.data(), right.data(), 64, ReadTransport{}));
    // Publication 3 arrives although 2 was never delivered, so a spoilt slot does not hold the
    // reader up.
    EXPECT_TRUE(matchesPattern(1, 3, left.data(), right.data(), 64));
  }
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
    // Each bus has just its publication 1, so only the bus's share in the pattern tells them
    // apart: -3 must give bus 1's samples and 9 those of bus 4.
    EXPECT_TRUE(r.read(c.bus, left.data(), right.data(), 32, ReadTransport{}));
    EXPECT_EQ(r.busIndex(), c.index);
    EXPECT_TRUE(matchesPattern(c.index + 1, 1, left.data(), right.data(), 32));
  }
}

TEST_F(LinkReaderTest, BusSwitchStartsAtTheNewBusesNewestBlock) {
  for (int i = 0; i < 3; ++i) publishPattern(segment.get(), 2, 64);
  // Five blocks here against three on bus 2 separate the outcomes: a kept place would deliver 4, a
  // new start delivers 5.
  for (int i = 0; i < 5; ++i) publishPattern(segment.get(), 3, 64);
  ASSERT_TRUE(readStopped(2, 64));
  ASSERT_EQ(reader.nextPublication(), 4u);
  // Keeping the place on bus 2 would make 4 the next block on bus 3.
  EXPECT_TRUE(readStopped(3, 64));
  EXPECT_TRUE(delivered(3, 5, 64, 64));
  EXPECT_EQ(reader.busIndex(), 2);
}

TEST_F(LinkReaderTest, ClampedBusNumbersOfOneBusAreNoSwitch) {
  for (int i = 0; i < 3; ++i) publishPattern(segment.get(), 4, 64);
  ASSERT_TRUE(readStopped(4, 64));
  publishPattern(segment.get(), 4, 64);
  publishPattern(segment.get(), 4, 64);
  // Bus 11 clamps to 4, the bus already followed. Comparing the numbers as given would see a
  // switch and start at the newest block, 5; following on gives 4.
  EXPECT_TRUE(readStopped(11, 64));
  EXPECT_TRUE(delivered(4, 4, 64, 64));
}

TEST_F(LinkReaderTest, APlayingReaderStartsAtTheBlockOfItsOwnPosition) {
  // Blocks at positions 0, 512 and 1024; the reader starts at position 512.
  struct Case {
    const char *what;
    ReadTransport transport;
    double slotShift; // added to every block's position
    bool slotHasPosition;
    // 2 means the block was found by its position; 3 is the newest block, taken when positions
    // cannot be used or none fits.
    uint32_t expected;
  } cases[] = {
      {"its position", {true, true, 512.0}, 0.0, true, 2},
      {"a position half a frame off", {true, true, 512.0}, 0.4, true, 2},
      {"no block at its position", {true, true, 512.0}, 100000.0, true, 3},
      {"blocks whose position is not a number",
       {true, true, 512.0},
       std::numeric_limits<double>::quiet_NaN(),
       true,
       3},
      {"blocks without position", {true, true, 512.0}, 0.0, false, 3},
      {"host stopped", {true, false, 512.0}, 0.0, true, 3},
      {"no time info", {false, true, 512.0}, 0.0, true, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    linktest::TempSegment fresh;
    LinkReader r(fresh.get());
    // The positions become publications 1, 2 and 3. A shift of 0.4 puts the second at 512.4, still
    // a match for 512; a shift that is not a number makes all three positions unusable.
    for (double position : {0.0, 512.0, 1024.0})
      publishPattern(fresh.get(), 1, 512, c.slotHasPosition, position + c.slotShift);
    EXPECT_TRUE(r.read(1, left.data(), right.data(), 512, c.transport));
    EXPECT_TRUE(matchesPattern(1, c.expected, left.data(), right.data(), 512));
  }
}

TEST_F(LinkReaderTest, ResetForgetsThePlaceAndKeepsSegmentAndCounters) {
  publishPattern(segment.get(), 2, 64);
  ASSERT_TRUE(reader.read(2, left.data(), right.data(), 64, ReadTransport{}));
  EXPECT_TRUE(reader.following());
  EXPECT_EQ(reader.busIndex(), 1);
  reader.reset();
  EXPECT_EQ(reader.segment, segment.get());
  EXPECT_FALSE(reader.following());
  // -1 stands for no bus at all, unlike 0, which is the index of bus 1.
  EXPECT_EQ(reader.busIndex(), -1);
  // The 64 frames delivered before the reset still count.
  EXPECT_EQ(reader.counters().framesDelivered, 64u);
}

TEST_F(LinkReaderTest, NonFiniteSamplesArriveAsZero) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float tiny = std::numeric_limits<float>::denorm_min();
  const float most = std::numeric_limits<float>::max(); // finite, one step below infinity
  // The largest finite values and the smallest denormal must pass unchanged, so a check by
  // magnitude that cuts too early, or a flush of tiny values, would fail here.
  const float l[8] = {0.25f, nan, -inf, inf, -0.5f, tiny, most, -most};
  const float r[8] = {-nan,  1.0f, std::numeric_limits<float>::signaling_NaN(), -2.0f, inf, 3.0f,
                      -most, inf};
  audiolink::publishBlock(segment.get(), 1, {l, r, 8});
  ASSERT_TRUE(readStopped(1, 8));
  // Channels are treated separately: in frame 0 the left keeps 0.25 while the right's NaN becomes
  // 0.
  const float expectedLeft[8] = {0.25f, 0.0f, 0.0f, 0.0f, -0.5f, tiny, most, -most};
  const float expectedRight[8] = {0.0f, 1.0f, 0.0f, -2.0f, 0.0f, 3.0f, -most, 0.0f};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(left[i], expectedLeft[i]) << i;
    EXPECT_EQ(right[i], expectedRight[i]) << i;
  }
}

// A slot rewritten while the reader copies it: the copy is thrown away. The sender's write
// is staged by a fault handler: one page of the slot's right channel is unreadable, and the
// first touch marks the slot as being rewritten before the copy goes on.
audiolink::LinkSlot *rewrittenSlot = nullptr;
// These are globals because the signal handler receives nothing but the signal number. A non-null
// page also tells TearDown that there is something to undo.
void *guardedPage = nullptr;
size_t guardedPageSize = 0;
// Shows that the copy really ran into the guarded page; without it the test could pass with no
// rewrite staged.
int rewrites = 0;

// Runs in the middle of the reader's copy, on the reader's own thread, which makes the collision
// happen at the same point on each run.
void rewriteDuringCopy(int) {
  // 199 is odd, the mark of a write in progress, and differs from the 2 the slot had when the copy
  // began.
  __atomic_store_n(&rewrittenSlot->sequence, 2 * 99 + 1, __ATOMIC_RELEASE);
  // Returning from the handler repeats the access that faulted; with the page still closed it
  // would fault again without end.
  mprotect(guardedPage, guardedPageSize, PROT_READ | PROT_WRITE);
  ++rewrites;
}

class RewriteDuringCopy : public LinkReaderTest {
protected:
  // Arms the trap for publication k's slot. A skip or failed assertion in here only leaves this
  // method, so the caller has to check before it goes on.
  void guard(uint32_t k) {
    rewrittenSlot = &segment.slot(1, k);
    guardedPageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<uintptr_t>(rewrittenSlot->right);
    const auto end = begin + sizeof rewrittenSlot->right;
    // Rounds up to a page boundary: with 4096-byte pages 0x1040 becomes 0x2000, and an aligned
    // address stays. The page must lie wholly in the samples, because the slot's sequence has to
    // remain accessible to reader and handler.
    const uintptr_t page = (begin + guardedPageSize - 1) & ~uintptr_t(guardedPageSize - 1);
    // An 8192-byte channel from 0x1040 ends at 0x3040 and holds the page up to 0x3000; with
    // 65536-byte pages it holds none. Leaving before guardedPage is set keeps TearDown from
    // undoing what was never done.
    if (page + guardedPageSize > end) GTEST_SKIP() << "no whole page inside one channel";
    guardedPage = reinterpret_cast<void *>(page);
    rewrites = 0;
    struct sigaction action = {};
    action.sa_handler = rewriteDuringCopy;
    sigemptyset(&action.sa_mask);
    // The handler is installed before the page is closed, so no touch can meet the earlier action.
    ASSERT_EQ(sigaction(SIGSEGV, &action, &previous), 0);
    ASSERT_EQ(mprotect(guardedPage, guardedPageSize, PROT_NONE), 0);
  }
  // Also runs after a failed assertion. Opening the page again is harmless if the handler has done
  // so, and putting the earlier action back keeps later faults from being taken for a staged
  // rewrite.
  void TearDown() override {
    if (guardedPage != nullptr) {
      mprotect(guardedPage, guardedPageSize, PROT_READ | PROT_WRITE);
      sigaction(SIGSEGV, &previous, nullptr);
      guardedPage = nullptr;
    }
  }
  struct sigaction previous = {};
};

TEST_F(RewriteDuringCopy, ACopyTornByTheSenderIsDropped) {
  // The full 2048 frames make the reader cross the whole right channel and so the guarded page,
  // wherever it lies.
  publishPattern(segment.get(), 1, 2048);
  // Guarding follows publishing, since the publisher's own write to the page would otherwise set
  // off the handler.
  guard(1);
  if (IsSkipped()) return;
  EXPECT_FALSE(readStopped(1, 2048));
  // Exactly one: the first touch opens the page, and the dropped block is not copied again through
  // a closed one.
  EXPECT_EQ(rewrites, 1);
  // Samples copied before the fault must be wiped too, and with no other block on the bus only
  // silence is left.
  EXPECT_TRUE(silence(2048));
  // A dropped copy gives the reader no place in the stream, so its next read is a start again.
  EXPECT_FALSE(reader.following());
  EXPECT_EQ(reader.counters().framesDelivered, 0u);
}

} // namespace
