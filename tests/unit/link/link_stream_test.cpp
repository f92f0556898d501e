// SPDX-License-Identifier: MIT
// The reader as a stream: a counting carrier (every frame carries its own index) through
// the link for pairs of block sizes, on one clock and on two.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "link/link_publisher.h"
#include "link/link_reader.h"
#include "link_fixture.h"

namespace {

using audiolink::LinkReader;
using audiolink::ReadTransport;

constexpr double kRate = 48000.0;
constexpr uint64_t kStart = 1000000000000ull; // an injected clock, far from zero

uint64_t stampOf(double frames) {
  return kStart + static_cast<uint64_t>(std::llround(frames / kRate * 1e9));
}

// Frame i of the counting carrier: left i + 1, right -(i + 1), exact as floats.
float countLeft(int64_t frame) { return static_cast<float>(frame + 1); }

// Publishes frames [first, first + frames) in slots of at most 2048, as a sender does with
// one host block.
void publishCounting(audiolink::LinkSegment *segment, int64_t first, int frames, uint64_t stamp) {
  std::vector<float> left(static_cast<size_t>(frames));
  std::vector<float> right(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    left[static_cast<size_t>(i)] = countLeft(first + i);
    right[static_cast<size_t>(i)] = -countLeft(first + i);
  }
  for (int done = 0; done < frames; done += audiolink::kSlotFrames) {
    const int piece = std::min(frames - done, audiolink::kSlotFrames);
    const audiolink::LinkBlock block{left.data() + done,
                                     right.data() + done,
                                     piece,
                                     true,
                                     static_cast<double>(first + done),
                                     0.0f};
    ASSERT_NE(audiolink::publishBlockStamped(segment, 1, block, stamp), 0u);
  }
}

// Block sizes of one side: a repeating pattern, or random ones drawn from a seeded engine.
struct Blocks {
  std::vector<int> pattern;
  int randomUpTo = 0;
  std::mt19937 engine{12345};
  size_t next = 0;
  int take() {
    if (randomUpTo > 0) return std::uniform_int_distribution<int>(1, randomUpTo)(engine);
    return pattern[next++ % pattern.size()];
  }
};

// What the reader delivered, frame by frame, and where each host block began.
struct Heard {
  std::vector<float> left;
  std::vector<float> right;
  std::vector<size_t> blockStarts;
};

// Reads one host block the way render does: in pieces of one slot.
void readHostBlock(LinkReader &reader, Heard &heard, int frames, uint64_t now, bool playing,
                   int64_t position) {
  heard.blockStarts.push_back(heard.left.size());
  reader.beginHostBlock(frames);
  for (int done = 0; done < frames; done += audiolink::kSlotFrames) {
    const int piece = std::min(frames - done, audiolink::kSlotFrames);
    std::vector<float> left(static_cast<size_t>(piece), -1.0f);
    std::vector<float> right(static_cast<size_t>(piece), -1.0f);
    const ReadTransport transport{true, playing, static_cast<double>(position + done)};
    reader.readAt(now, 1, left.data(), right.data(), piece, transport);
    heard.left.insert(heard.left.end(), left.begin(), left.end());
    heard.right.insert(heard.right.end(), right.begin(), right.end());
  }
}

// Two sides on one clock: each block is processed when its last frame has arrived; when a
// sender block and a reader block end together, the order of the two plug-ins in the cycle
// decides.
struct OneClock {
  Blocks sender;
  Blocks reader;
  bool senderFirst = true;
  bool playing = true;
  int hint = 0;
  // Reader blocks after which the reader is reset (as a host does when it switches off and
  // on again).
  std::vector<size_t> resetAfter;
  // The bus's publication count before the first block, as a sender long at work leaves it.
  uint32_t firstCount = 0;
};

Heard runOneClock(OneClock run, int64_t frames) {
  linktest::TempSegment segment;
  segment.bus(1).publishCount = run.firstCount;
  LinkReader reader(segment.get());
  reader.expectBlocks(run.hint);
  Heard heard;
  int64_t sent = 0;
  int64_t read = 0;
  int senderBlock = run.sender.take();
  int readerBlock = run.reader.take();
  while (read < frames) {
    const int64_t senderEnd = sent + senderBlock;
    const int64_t readerEnd = read + readerBlock;
    if (senderEnd < readerEnd || (senderEnd == readerEnd && run.senderFirst)) {
      publishCounting(segment.get(), sent, senderBlock, stampOf(static_cast<double>(senderEnd)));
      sent = senderEnd;
      senderBlock = run.sender.take();
    } else {
      readHostBlock(reader, heard, readerBlock, stampOf(static_cast<double>(readerEnd)),
                    run.playing, read);
      if (std::find(run.resetAfter.begin(), run.resetAfter.end(), heard.blockStarts.size()) !=
          run.resetAfter.end())
        reader.reset();
      read = readerEnd;
      readerBlock = run.reader.take();
    }
  }
  return heard;
}

// Checks from frame `from` on: every frame carries a carrier index (no zeros), both channels
// the same one, and index minus frame is one constant (nothing missing, repeated or late).
// Returns that delay.
int64_t expectContinuous(const Heard &heard, size_t from) {
  int64_t delay = 0;
  bool first = true;
  for (size_t j = from; j < heard.left.size(); ++j) {
    const float left = heard.left[j];
    if (left <= 0.0f || heard.right[j] != -left) {
      ADD_FAILURE() << "frame " << j << " holds " << left << " / " << heard.right[j];
      return delay;
    }
    const int64_t d = static_cast<int64_t>(j) - (static_cast<int64_t>(left) - 1);
    if (first) {
      delay = d;
      first = false;
    } else if (d != delay) {
      ADD_FAILURE() << "frame " << j << " plays carrier frame " << left - 1
                    << ": the delay went from " << delay << " to " << d;
      return delay;
    }
  }
  return delay;
}

// The frames of a block that carry carrier are in order, each one after the last.
bool inOrderWithin(const Heard &heard, size_t from, size_t to) {
  float last = 0.0f;
  for (size_t j = from; j < to; ++j) {
    if (heard.left[j] == 0.0f) continue;
    if (last != 0.0f && heard.left[j] != last + 1.0f) return false;
    last = heard.left[j];
  }
  return last != 0.0f;
}

// The index of the first reader block that carries any carrier frame.
size_t firstHeardBlock(const Heard &heard) {
  for (size_t b = 0; b < heard.blockStarts.size(); ++b) {
    const size_t end =
        b + 1 < heard.blockStarts.size() ? heard.blockStarts[b + 1] : heard.left.size();
    for (size_t j = heard.blockStarts[b]; j < end; ++j)
      if (heard.left[j] != 0.0f) return b;
  }
  return heard.blockStarts.size();
}

struct StreamCase {
  const char *what;
  std::vector<int> sender;
  std::vector<int> reader;
  int randomUpTo; // both sides draw random sizes 1 to this when not 0
  int hint;       // the host's announced largest block
  // A sender after the reader in the cycle is heard a whole announced block late, which
  // eight slots of tiny blocks cannot always hold: random sizes are run with it first.
  bool senderLast = true;
};

const StreamCase kStreamCases[] = {
    {"equal 64", {64}, {64}, 0, 64},
    {"equal 256", {256}, {256}, 0, 256},
    {"equal 1024", {1024}, {1024}, 0, 1024},
    {"equal 2048", {2048}, {2048}, 0, 2048},
    {"sender 256 into reader 1024", {256}, {1024}, 0, 1024},
    {"sender 1024 into reader 256", {1024}, {256}, 0, 256},
    {"alternating 512/256", {512, 256}, {512, 256}, 0, 512},
    {"3000-frame blocks", {3000}, {3000}, 0, 3000},
    {"6000-frame blocks", {6000}, {6000}, 0, 6000},
    {"first block 4096, then 4096", {4096}, {4096}, 0, 4096},
    {"random 1 to 4096, same each cycle", {}, {}, 4096, 4096, false},
};

TEST(LinkStream, EveryFrameIsHeardOnceInOrderWithAConstantDelay) {
  for (const StreamCase &c : kStreamCases) {
    for (const bool playing : {true, false}) {
      for (const bool senderFirst : {true, false}) {
        if (!senderFirst && !c.senderLast) continue;
        SCOPED_TRACE(testing::Message() << c.what << (playing ? ", playing" : ", stopped")
                                        << (senderFirst ? ", sender first" : ", sender last"));
        OneClock run;
        run.sender.pattern = c.sender;
        run.reader.pattern = c.reader;
        if (c.randomUpTo > 0) {
          // One host: both plug-ins get the same block sizes.
          run.sender.randomUpTo = run.reader.randomUpTo = c.randomUpTo;
        }
        run.senderFirst = senderFirst;
        run.playing = playing;
        run.hint = c.hint;
        const Heard heard = runOneClock(run, 120000);
        // The first block that hears the carrier, and the one after it.
        const size_t first = firstHeardBlock(heard);
        ASSERT_LT(first + 2, heard.blockStarts.size());
        const int64_t delay = expectContinuous(heard, heard.blockStarts[first + 1]);
        const int64_t cycle = std::max(c.hint, c.sender.empty() ? c.randomUpTo : c.sender[0]);
        EXPECT_GE(delay, 0);
        EXPECT_LE(delay, cycle) << "no more than one host cycle late";
        // With both transports playing, a sender that runs first with blocks no longer than
        // the reader's is heard at once.
        const bool shorterSender = c.sender.empty() || c.sender[0] <= c.reader[0];
        if (playing && senderFirst && shorterSender) {
          EXPECT_EQ(delay, 0);
        }
        // The first block of a sender that ran first is already in order.
        if (senderFirst) {
          EXPECT_TRUE(inOrderWithin(heard, heard.blockStarts[first], heard.blockStarts[first + 1]));
        }
      }
    }
  }
}

TEST(LinkStream, FirstLongBlockAfterAResetIsInOrderAndTheStreamGoesOn) {
  for (const bool playing : {true, false}) {
    SCOPED_TRACE(playing ? "playing" : "stopped");
    OneClock run;
    run.sender.pattern = {4096};
    run.reader.pattern = {4096};
    run.playing = playing;
    run.hint = 4096;
    run.resetAfter = {5};
    const Heard heard = runOneClock(run, 60000);
    ASSERT_GT(heard.blockStarts.size(), 7u);
    EXPECT_TRUE(inOrderWithin(heard, heard.blockStarts[5], heard.blockStarts[6]));
    expectContinuous(heard, heard.blockStarts[5]);
  }
}

// A reset (the host switched the plug-in off and on) between two blocks of a sender that
// goes on: the reader takes up the stream where it left it, so no frame is heard twice and
// none is missed, whichever of the two runs first in the cycle and whatever their blocks.
TEST(LinkStream, AResetRepeatsNoFrameOfAStreamThatGoesOn) {
  for (const StreamCase &c : kStreamCases) {
    for (const bool playing : {true, false}) {
      for (const bool senderFirst : {true, false}) {
        if (!senderFirst && !c.senderLast) continue;
        SCOPED_TRACE(testing::Message() << c.what << (playing ? ", playing" : ", stopped")
                                        << (senderFirst ? ", sender first" : ", sender last"));
        OneClock run;
        run.sender.pattern = c.sender;
        run.reader.pattern = c.reader;
        if (c.randomUpTo > 0) run.sender.randomUpTo = run.reader.randomUpTo = c.randomUpTo;
        run.senderFirst = senderFirst;
        run.playing = playing;
        run.hint = c.hint;
        run.resetAfter = {10, 11, 17};
        const Heard heard = runOneClock(run, 120000);
        const size_t first = firstHeardBlock(heard);
        ASSERT_LT(first + 2, size_t{10});
        expectContinuous(heard, heard.blockStarts[first + 1]);
      }
    }
  }
}

// A sender long at work reaches the end of the 32-bit publication numbers: they go on from
// 1, never 0 (nothing published), and the reader follows the stream across the wrap.
TEST(LinkStream, TheStreamGoesOnAcrossThePublicationNumbersWrap) {
  const StreamCase cases[] = {
      {"equal 256", {256}, {256}, 0, 256},
      {"sender 256 into reader 1024", {256}, {1024}, 0, 1024},
      {"sender 1024 into reader 256", {1024}, {256}, 0, 256},
      {"3000-frame blocks", {3000}, {3000}, 0, 3000},
  };
  for (const uint32_t firstCount : {UINT32_MAX - 12, UINT32_MAX - 1, UINT32_MAX}) {
    for (const StreamCase &c : cases) {
      for (const bool playing : {true, false}) {
        for (const bool senderFirst : {true, false}) {
          SCOPED_TRACE(testing::Message() << c.what << ", from count " << firstCount
                                          << (playing ? ", playing" : ", stopped")
                                          << (senderFirst ? ", sender first" : ", sender last"));
          OneClock run;
          run.sender.pattern = c.sender;
          run.reader.pattern = c.reader;
          run.senderFirst = senderFirst;
          run.playing = playing;
          run.hint = c.hint;
          run.firstCount = firstCount;
          // publishCounting checks that no publication gets the number 0.
          const Heard heard = runOneClock(run, 60000);
          const size_t first = firstHeardBlock(heard);
          ASSERT_LT(first + 2, heard.blockStarts.size());
          expectContinuous(heard, heard.blockStarts[first + 1]);
        }
      }
    }
  }
}

// Two clocks: the sender publishes 256-frame blocks at its rate, the reader reads 1024-frame
// blocks at a rate that differs by `ppm`; each side's own clock stamps its blocks.
struct TwoClocks {
  Heard heard;
  audiolink::ReaderCounters counters;
};

TwoClocks runTwoClocks(double ppm, double seconds) {
  linktest::TempSegment segment;
  LinkReader reader(segment.get());
  reader.expectBlocks(1024);
  TwoClocks result;
  const double readerPeriod = 1024.0 / (kRate * (1.0 + ppm * 1e-6));
  const double senderPeriod = 256.0 / kRate;
  int64_t sent = 0;
  int64_t read = 0;
  std::vector<float> left(1024);
  std::vector<float> right(1024);
  // A sine carrier: a jump's crossfade must keep every step within the sine's own.
  auto sine = [](int64_t i) { return static_cast<float>(std::sin(0.05 * static_cast<double>(i))); };
  double senderTime = senderPeriod;
  double readerTime = readerPeriod + 0.37 * senderPeriod;
  while (readerTime < seconds) {
    if (senderTime <= readerTime) {
      std::vector<float> l(256);
      std::vector<float> r(256);
      for (int i = 0; i < 256; ++i)
        l[static_cast<size_t>(i)] = r[static_cast<size_t>(i)] = sine(sent + i);
      const audiolink::LinkBlock block{l.data(), r.data(), 256, false, 0.0, 0.0f};
      audiolink::publishBlockStamped(segment.get(), 1, block,
                                     kStart + static_cast<uint64_t>(senderTime * 1e9));
      sent += 256;
      senderTime += senderPeriod;
    } else {
      reader.beginHostBlock(1024);
      reader.readAt(kStart + static_cast<uint64_t>(readerTime * 1e9), 1, left.data(), right.data(),
                    1024, ReadTransport{});
      result.heard.blockStarts.push_back(result.heard.left.size());
      result.heard.left.insert(result.heard.left.end(), left.begin(), left.end());
      read += 1024;
      readerTime += readerPeriod;
    }
  }
  result.counters = reader.counters();
  return result;
}

TEST(LinkStream, TwoClocksJumpWithACrossfadeOnlyWhenTheyDrift) {
  const float ownStep = static_cast<float>(2.0 * std::sin(0.025)) * 1.001f;
  struct Case {
    const char *what;
    double ppm;
    bool jumps;
  } cases[] = {{"equal clocks", 0.0, false},
               {"reader 0.1 % faster", 1000.0, true},
               {"reader 0.1 % slower", -1000.0, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const TwoClocks run = runTwoClocks(c.ppm, 20.0);
    EXPECT_EQ(run.counters.jumps > 0, c.jumps) << run.counters.jumps << " jumps";
    EXPECT_EQ(run.counters.zerosInserted, 0u);
    const std::vector<float> &heard = run.heard.left;
    float largest = 0.0f;
    for (size_t j = run.heard.blockStarts[1]; j < heard.size(); ++j)
      largest = std::max(largest, std::fabs(heard[j] - heard[j - 1]));
    // A crossfade between two sines mixes two steps of the sine's size and the fade's own
    // ramp of their difference.
    EXPECT_LE(largest, ownStep * 1.2f) << "a step beyond the carrier's own: a click";
  }
}

} // namespace
