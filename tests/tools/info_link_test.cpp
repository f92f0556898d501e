// SPDX-License-Identifier: MIT
// cobaltmouth-info --link, run as a user runs it against this process's (private) link
// file: what it shows of each bus, and that looking changes nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "link/link_bus_claim.h"
#include "link/link_publisher.h"
#include "link/link_reader.h"
#include "tool_run.h"

namespace {

// Checks the info tool's --link report by running it as a child process while this process plays
// both sender and reader on the same shared link file. The test without a link file has to come
// first, since the other one creates the file. That second test claims a bus, publishes, reads and
// publishes again, then compares the report with those known counts and the segment's bytes with a
// copy taken before the run.
std::vector<std::string> infoLink() {
  std::vector<std::string> command = tooltest::commandWords(COBALTMOUTH_INFO_COMMAND);
  command.emplace_back("--link");
  return command;
}

std::string linkPath() { return std::string("/dev/shm/") + audiolink::kLinkFileName; }

TEST(InfoLink, WithoutALinkFileSaysSoAndCreatesNone) {
  struct stat info;
  // GoogleTest runs tests in the order they are defined unless told to shuffle, so this one must
  // stay above any test that opens the segment. The check stops it if a link file is already
  // there.
  ASSERT_NE(stat(linkPath().c_str(), &info), 0) << "this test runs before any link exists";
  const tooltest::Finished shown = tooltest::run(infoLink(), 120.0);
  EXPECT_EQ(shown.status, 1);
  const std::string places = "cobaltmouth-info: no link file of ours\n  " + linkPath() +
                             ": none there\n  /tmp/" + audiolink::kLinkFileName + ": none there\n";
  // Only the beginning is compared, because the report goes on with a place whose path depends on
  // the user.
  EXPECT_EQ(shown.err.substr(0, places.size()), places);
  EXPECT_NE(stat(linkPath().c_str(), &info), 0) << "looking created the file";
}

TEST(InfoLink, ShowsEachBusesSenderBlocksAndReadersAndChangesNothing) {
  audiolink::LinkSegment *segment = audiolink::openLinkSegment();
  ASSERT_NE(segment, nullptr);
  // The claim is held while the tool first runs, so the report can name this process as a running
  // sender.
  audiolink::BusClaim claim(segment);
  ASSERT_EQ(claim.claim(3), audiolink::ClaimResult::Claimed);
  const std::vector<float> samples(256, 0.25f);
  const auto publish = [&](double position) {
    audiolink::publishBlock(segment, 3,
                            {samples.data(), samples.data(), 256, true, position, 0.0f});
  };
  publish(0.0);
  audiolink::LinkReader reader(segment);
  std::vector<float> left(512), right(512);
  ASSERT_TRUE(reader.read(3, left.data(), right.data(), 512, audiolink::ReadTransport{}));
  // The stream had only 256 frames for it: the rest came as zeros.
  ASSERT_EQ(reader.counters().framesDelivered, 256u);
  // These two come after the read, so they raise the published count to 3 but leave the reader's
  // figures at 256 delivered and 512 - 256 = 256 zeros.
  publish(512.0);
  publish(1024.0);

  // Taken after the last publish. Nothing in this process may write to the segment until the
  // memcmp, or the change would be blamed on the tool.
  std::vector<unsigned char> before(sizeof(audiolink::LinkSegment));
  std::memcpy(before.data(), segment, before.size());
  const tooltest::Finished shown = tooltest::run(infoLink(), 120.0);
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(std::memcmp(before.data(), segment, before.size()), 0) << "looking wrote the file";

  const std::string &out = shown.out;
  const size_t bus3 = out.find("bus 3\n");
  const size_t bus4 = out.find("bus 4\n");
  ASSERT_NE(bus3, std::string::npos) << out;
  ASSERT_NE(bus4, std::string::npos) << out;
  // Cuts out the text from "bus 3" up to "bus 4", so a matching line under another bus cannot
  // satisfy the checks. Both positions are asserted first, as substr throws when its start is
  // npos.
  const std::string three = out.substr(bus3, bus4 - bus3);
  EXPECT_NE(three.find("sender      process " + std::to_string(getpid()) +
                       ", running; claim renewed within the last 150 ms"),
            std::string::npos)
      << three;
  EXPECT_NE(three.find("published   3 blocks; the newest at position 1024, "), std::string::npos)
      << three;
  EXPECT_NE(three.find("blocks      256 frames"), std::string::npos) << three;
  EXPECT_NE(three.find("readers     256 frames delivered, 256 zeros for frames not there in "
                       "time, 0 crossfaded jumps, reads of 512 frames"),
            std::string::npos)
      << three;
  // Everything before "bus 2" covers bus 1, which this test never uses, and so shows how an idle
  // bus is reported.
  const std::string one = out.substr(0, out.find("bus 2\n"));
  EXPECT_NE(one.find("sender      none"), std::string::npos) << one;
  EXPECT_NE(one.find("published   nothing"), std::string::npos) << one;

  // A holder that is gone: its claim lapses and info says the bus is free.
  claim.release();
  std::atomic_ref<uint32_t>(segment->buses[3].senderPid).store(1u << 30);
  std::atomic_ref<uint64_t>(segment->buses[3].claim).store(uint64_t{7} << 32);
  const tooltest::Finished lapsed = tooltest::run(infoLink(), 120.0);
  // 1073741824 is 1u << 30, above the highest process id Linux hands out, so no running process
  // can have it.
  EXPECT_NE(lapsed.out.find("process 1073741824, gone; claim lapsed, the bus is free"),
            std::string::npos)
      << lapsed.out;
  audiolink::releaseLinkSegment(segment);
}

} // namespace
