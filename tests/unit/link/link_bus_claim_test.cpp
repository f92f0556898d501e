// SPDX-License-Identifier: MIT
// One sender per bus: claims exclude each other across processes and within one, end with
// their holder or when it falls silent, and leave the other buses free.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "link/link_bus_claim.h"
#include "link/link_publisher.h"
#include "link/link_segment.h"
#include "link_fixture.h"

namespace {

using audiolink::BusClaim;
using audiolink::ClaimResult;
using audiolink::LinkSegment;

// A second mapping of a TempSegment's file, as another instance or program makes one.
class SecondMapping {
public:
  explicit SecondMapping(const std::string &directory) : directory_(directory) {
    const char *directories[] = {directory_.c_str(), nullptr};
    segment = audiolink::openLinkSegmentIn(directories);
  }
  ~SecondMapping() { audiolink::closeLinkSegment(segment); }
  LinkSegment *segment;

private:
  std::string directory_;
};

class BusClaims : public ::testing::Test {
protected:
  linktest::TempDir dir;
  SecondMapping first{dir.path()};
  SecondMapping second{dir.path()};
};

TEST_F(BusClaims, OneClaimPerBusWhateverTheMapping) {
  ASSERT_NE(first.segment, nullptr);
  ASSERT_NE(second.segment, nullptr);
  BusClaim a(first.segment), sameMapping(first.segment), otherMapping(second.segment);
  EXPECT_EQ(a.claim(2), ClaimResult::Claimed);
  EXPECT_EQ(a.claim(2), ClaimResult::Claimed) << "claiming again keeps the claim";
  EXPECT_EQ(sameMapping.claim(2), ClaimResult::InUse);
  EXPECT_EQ(otherMapping.claim(2), ClaimResult::InUse);
  EXPECT_EQ(sameMapping.bus(), 0);
  EXPECT_EQ(BusClaim::holderOf(second.segment, 2), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(otherMapping.claim(3), ClaimResult::Claimed);
  EXPECT_EQ(BusClaim::holderOf(first.segment, 1), 0u);

  // Moving to another bus gives the old one up.
  EXPECT_EQ(a.claim(1), ClaimResult::Claimed);
  EXPECT_EQ(a.bus(), 1);
  EXPECT_EQ(sameMapping.claim(2), ClaimResult::Claimed);
  EXPECT_EQ(otherMapping.claim(1), ClaimResult::InUse);
  a.release();
  EXPECT_EQ(a.bus(), 0);
  EXPECT_EQ(otherMapping.claim(1), ClaimResult::Claimed);
}

TEST_F(BusClaims, AClaimEndsWithItsHolder) {
  ASSERT_NE(first.segment, nullptr);
  auto holder = std::make_unique<BusClaim>(first.segment);
  ASSERT_EQ(holder->claim(4), ClaimResult::Claimed);
  BusClaim waiting(second.segment);
  EXPECT_EQ(waiting.claim(4), ClaimResult::InUse);
  holder.reset();
  EXPECT_EQ(BusClaim::holderOf(first.segment, 4), 0u);
  EXPECT_EQ(waiting.claim(4), ClaimResult::Claimed);
}

// Another process holds bus 2; its process id names it. When it ends without a release,
// or is killed, its claim lapses once it has not been renewed for the timeout.
TEST_F(BusClaims, AnotherProcessHoldsTheBusUntilItsClaimLapses) {
  ASSERT_NE(first.segment, nullptr);
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "ended");
    int ready[2], finish[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(finish), 0);
    const pid_t child = fork();
    if (child == 0) {
      alarm(60);
      SecondMapping own(dir.path());
      BusClaim claim(own.segment);
      const char result = claim.claim(2) == ClaimResult::Claimed ? 'y' : 'n';
      if (write(ready[1], &result, 1) != 1) _exit(2);
      char go;
      if (read(finish[0], &go, 1) != 1) _exit(2);
      _exit(0); // no release: the claim is left to lapse
    }
    char result = 0;
    ASSERT_EQ(read(ready[0], &result, 1), 1);
    ASSERT_EQ(result, 'y');
    BusClaim mine(first.segment);
    EXPECT_EQ(mine.claim(2), ClaimResult::InUse);
    EXPECT_EQ(BusClaim::holderOf(first.segment, 2), static_cast<uint32_t>(child));
    EXPECT_EQ(mine.claim(1), ClaimResult::Claimed);
    if (killed || write(finish[1], "x", 1) != 1) kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const uint64_t gone = audiolink::monotonicClockNs();
    EXPECT_TRUE(BusClaim::heldAt(first.segment, 2, gone));
    EXPECT_EQ(mine.claim(2, gone), ClaimResult::InUse) << "renewed too recently to lapse";
    EXPECT_EQ(mine.claim(2, gone + audiolink::kClaimTimeoutNs + 1000000), ClaimResult::Claimed);
    EXPECT_EQ(BusClaim::holderOf(first.segment, 2), static_cast<uint32_t>(getpid()));
    mine.release();
    for (int fd : {ready[0], ready[1], finish[0], finish[1]}) close(fd);
  }
}

// A holder renews its claim by claiming again; one that stopped (its host no longer
// processes) loses the bus to a waiting sender once the timeout has passed, and then finds
// the bus taken.
TEST_F(BusClaims, ASilentHolderLosesTheBusAndThenWaits) {
  ASSERT_NE(first.segment, nullptr);
  const uint64_t t0 = 5000000000000ull;
  const uint64_t timeout = audiolink::kClaimTimeoutNs;
  BusClaim holder(first.segment), waiting(second.segment);
  ASSERT_EQ(holder.claim(3, t0), ClaimResult::Claimed);
  EXPECT_EQ(waiting.claim(3, t0 + timeout), ClaimResult::InUse) << "renewed just in time";
  ASSERT_EQ(holder.claim(3, t0 + timeout), ClaimResult::Claimed);
  EXPECT_EQ(waiting.claim(3, t0 + 2 * timeout), ClaimResult::InUse);
  EXPECT_EQ(waiting.claim(3, t0 + 2 * timeout + 1000000), ClaimResult::Claimed);
  EXPECT_EQ(holder.claim(3, t0 + 2 * timeout + 2000000), ClaimResult::InUse);
  EXPECT_EQ(holder.bus(), 0);
  // The old holder's release leaves the new holder's claim alone.
  holder.release();
  EXPECT_TRUE(BusClaim::heldAt(first.segment, 3, t0 + 2 * timeout + 2000000));
}

TEST(BusClaim, ClaimsNeedASegmentAndABusButNoFile) {
  auto inMemory = std::make_unique<LinkSegment>();
  BusClaim claim(inMemory.get()), other(inMemory.get());
  EXPECT_EQ(claim.claim(1), ClaimResult::Claimed);
  EXPECT_EQ(other.claim(1), ClaimResult::InUse);
  for (int bus : {0, -1, 5}) EXPECT_EQ(other.claim(bus), ClaimResult::Unavailable) << bus;
  BusClaim none(nullptr);
  EXPECT_EQ(none.claim(1), ClaimResult::Unavailable);
}

} // namespace
