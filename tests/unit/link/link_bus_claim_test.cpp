// SPDX-License-Identifier: MIT
// One sender per bus: claims exclude each other across processes and within one, end with
// their holder, and leave the other buses free.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "link/link_bus_claim.h"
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

// Another process holds bus 2 until it ends; its process id names it.
TEST_F(BusClaims, AnotherProcessHoldsTheBusUntilItEnds) {
  ASSERT_NE(first.segment, nullptr);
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
    _exit(0); // the claim ends with the process, without a release
  }
  // The child ends whatever happens below.
  struct Finish {
    Finish(int writeEnd, pid_t process) : fd(writeEnd), child(process) {}
    int fd;
    pid_t child;
    ~Finish() {
      if (write(fd, "x", 1) != 1) kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  };
  auto finisher = std::make_unique<Finish>(finish[1], child);
  char result = 0;
  ASSERT_EQ(read(ready[0], &result, 1), 1);
  ASSERT_EQ(result, 'y');
  BusClaim mine(first.segment);
  EXPECT_EQ(mine.claim(2), ClaimResult::InUse);
  EXPECT_EQ(BusClaim::holderOf(first.segment, 2), static_cast<uint32_t>(child));
  EXPECT_EQ(mine.claim(1), ClaimResult::Claimed);
  finisher.reset();
  EXPECT_EQ(mine.claim(2), ClaimResult::Claimed);
  EXPECT_EQ(BusClaim::holderOf(first.segment, 2), static_cast<uint32_t>(getpid()));
  for (int fd : {ready[0], ready[1], finish[0], finish[1]}) close(fd);
}

TEST(BusClaim, ASegmentWithoutAFileCannotBeClaimed) {
  auto inMemory = std::make_unique<LinkSegment>();
  BusClaim claim(inMemory.get());
  EXPECT_EQ(claim.claim(1), ClaimResult::Unavailable);
  BusClaim none(nullptr);
  EXPECT_EQ(none.claim(1), ClaimResult::Unavailable);
}

} // namespace
