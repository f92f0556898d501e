// SPDX-License-Identifier: MIT
// cobaltmouth-jack --bridge on a JACK server of the test's own: what is published on a bus
// comes out on its busN_out ports, what comes in on busN_in is published on the bus (unless
// another sender holds it), each sample for sample, at one constant delay.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "link/link_bus_claim.h"
#include "link/link_publisher.h"
#include "link/link_reader.h"
#include "tests/jack/jack_session.h"

namespace {

// A sequence of exactly representable samples that repeats only after 8191 frames, so one
// offset alone lines a window of it up with itself.
float marker(long frame, int tag) {
  return static_cast<float>((frame * 7 + tag * 1000L) % 8191 + 1) / 8192.0f;
}

// The delay d (0 to `largest`) at which the last `window` samples of `got` are exactly
// marker(frame - d, tag); none when no delay fits.
std::optional<long> exactDelay(const std::vector<float> &got, int tag, long window, long largest) {
  const long n = static_cast<long>(got.size());
  for (long d = 0; d <= largest; ++d) {
    bool all = true;
    for (long i = n - window; i < n && all; ++i)
      all = got[static_cast<size_t>(i)] == marker(i - d, tag);
    if (all) return d;
  }
  return std::nullopt;
}

TEST(JackBridge, MovesAudioBothWaysSampleExactAndKeepsTheClaimRules) {
  jacktest::JackServer server;
  ASSERT_TRUE(server.ready());
  jacktest::Rig bridge(server, {"--bridge", "--name", "bridge"}, "bridge", "bus4_in_r");
  ASSERT_TRUE(bridge.ready());
  const audiolink::LinkSegmentHold hold;
  ASSERT_NE(hold.segment, nullptr);
  audiolink::BusClaim busOne(hold.segment);
  audiolink::BusClaim busThree(hold.segment);
  // Bus 3 is held by the test's own sender before the bridge's input is connected.
  ASSERT_EQ(busThree.claim(3), audiolink::ClaimResult::Claimed);
  audiolink::LinkReader busTwo(hold.segment);
  constexpr long kFrames = 96L * jacktest::kPeriod; // whole cycles, half a second
  std::vector<float> left(8192);
  std::vector<float> right(8192);
  std::vector<float> readLeft(kFrames);
  std::vector<float> scratch(8192);
  // Tags: bus 1 left 1, right 2; into bus2_in left 3, right 4; bus 3's holder 5, into
  // bus3_in 6.
  jacktest::TestClient tester(server, 3, 5, false, kFrames, [&](jacktest::CycleContext &c) {
    for (int i = 0; i < c.frames; ++i) {
      const long frame = c.frame + i;
      left[static_cast<size_t>(i)] = marker(frame, 1);
      right[static_cast<size_t>(i)] = marker(frame, 2);
      c.outputs[0][i] = marker(frame, 3);
      c.outputs[1][i] = marker(frame, 4);
      c.outputs[2][i] = marker(frame, 6);
    }
    if (busOne.claim(1) == audiolink::ClaimResult::Claimed)
      audiolink::publishBlock(hold.segment, 1, {left.data(), right.data(), c.frames});
    for (int i = 0; i < c.frames; ++i) left[static_cast<size_t>(i)] = marker(c.frame + i, 5);
    if (busThree.claim(3) == audiolink::ClaimResult::Claimed)
      audiolink::publishBlock(hold.segment, 3, {left.data(), left.data(), c.frames});
    if (c.frame + c.frames <= kFrames)
      busTwo.read(2, readLeft.data() + c.frame, scratch.data(), c.frames,
                  audiolink::ReadTransport{});
  });
  ASSERT_TRUE(tester.open());
  ASSERT_TRUE(tester.activate());
  ASSERT_TRUE(tester.connect(tester.outputName(0), "bridge:bus2_in_l"));
  ASSERT_TRUE(tester.connect(tester.outputName(1), "bridge:bus2_in_r"));
  ASSERT_TRUE(tester.connect(tester.outputName(2), "bridge:bus3_in_l"));
  ASSERT_TRUE(tester.connect("bridge:bus1_out_l", tester.inputName(0)));
  ASSERT_TRUE(tester.connect("bridge:bus1_out_r", tester.inputName(1)));
  ASSERT_TRUE(tester.connect("bridge:bus2_out_l", tester.inputName(2)));
  ASSERT_TRUE(tester.connect("bridge:bus2_out_r", tester.inputName(3)));
  ASSERT_TRUE(tester.connect("bridge:bus3_out_l", tester.inputName(4)));
  ASSERT_TRUE(tester.waitForRecording(30.0));
  const tooltest::Finished finished = bridge.stop();
  EXPECT_EQ(finished.status, 0) << finished.err;

  constexpr long kWindow = 8192;
  constexpr long kLargest = 4L * jacktest::kPeriod;
  struct Stream {
    const char *what;
    const std::vector<float> &got;
    int tag;
  };
  const std::vector<Stream> streams = {
      {"bus 1 left on bus1_out_l", tester.recorded(0), 1},
      {"bus 1 right on bus1_out_r", tester.recorded(1), 2},
      {"bus2_in_l on bus2_out_l", tester.recorded(2), 3},
      {"bus2_in_r on bus2_out_r", tester.recorded(3), 4},
      {"bus2_in_l published on bus 2", readLeft, 3},
      {"bus 3's own sender on bus3_out_l, the bridge waiting", tester.recorded(4), 5},
  };
  for (const Stream &s : streams) {
    const std::optional<long> delay = exactDelay(s.got, s.tag, kWindow, kLargest);
    ASSERT_TRUE(delay.has_value()) << s.what << " is not carried sample for sample";
    std::printf("%s: %ld frames later\n", s.what, *delay);
    EXPECT_EQ(*delay % jacktest::kPeriod, 0) << s.what;
  }
}

} // namespace
