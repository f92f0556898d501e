// SPDX-License-Identifier: MIT
// A link file that shrinks while mapped: the reader and the publisher live on, the bus goes
// silent; a bus error anywhere else still reaches whoever handled it before.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "link/link_publisher.h"
#include "link/link_reader.h"
#include "link/link_segment.h"
#include "link_fixture.h"

namespace {

using audiolink::LinkSegment;

class OpenedIn {
public:
  explicit OpenedIn(const linktest::TempDir &dir) {
    const char *directories[] = {dir.path().c_str(), nullptr};
    segment = audiolink::openLinkSegmentIn(directories);
  }
  ~OpenedIn() { audiolink::closeLinkSegment(segment); }
  LinkSegment *segment;
};

TEST(LinkFileShrinks, ReaderAndPublisherGoSilentAndLive) {
  struct Case {
    const char *what;
    off_t size; // the file is cut to this many bytes
  } cases[] = {
      {"emptied", 0},
      {"header page left", 4096},
      {"first bus left", 64 + 131648},
      {"cut inside the block read", 64 + 3 * 131648 + 5000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    linktest::TempDir dir;
    OpenedIn opened(dir);
    ASSERT_NE(opened.segment, nullptr);
    audiolink::LinkReader reader(opened.segment);
    std::vector<float> left(2048), right(2048);
    // Bus 4 lies at the end of the file, beyond every cut.
    const uint32_t k = linktest::publishPattern(opened.segment, 4, 2048);
    ASSERT_TRUE(reader.read(4, left.data(), right.data(), 2048,
                            audiolink::ReadTransport{false, false, 0.0}));
    ASSERT_TRUE(linktest::matchesPattern(4, k, left.data(), right.data(), 2048));

    ASSERT_EQ(truncate(dir.linkFile().c_str(), c.size), 0);
    left.assign(2048, 1.0f);
    right.assign(2048, 1.0f);
    EXPECT_FALSE(reader.read(4, left.data(), right.data(), 2048,
                             audiolink::ReadTransport{false, false, 0.0}));
    EXPECT_EQ(left, std::vector<float>(2048, 0.0f));
    EXPECT_EQ(right, std::vector<float>(2048, 0.0f));
    EXPECT_FALSE(
        reader.read(2, left.data(), right.data(), 64, audiolink::ReadTransport{false, false, 0.0}));
    // The publisher writes on into memory that only this process sees; nothing faults.
    EXPECT_NE(linktest::publishPattern(opened.segment, 4, 2048), 0u);
    EXPECT_NE(linktest::publishPattern(opened.segment, 1, 512), 0u);
  }
}

// A publisher whose first write meets the shrunk file, with no read before it.
TEST(LinkFileShrinks, APublisherAloneLivesOn) {
  linktest::TempDir dir;
  OpenedIn opened(dir);
  ASSERT_NE(opened.segment, nullptr);
  ASSERT_EQ(truncate(dir.linkFile().c_str(), 0), 0);
  EXPECT_NE(linktest::publishPattern(opened.segment, 3, 2048), 0u);
  EXPECT_EQ(opened.segment->magic, 0u) << "the segment reads as zeros";
}

// Runs `body` in a child process; its wait status.
int statusOf(const std::function<void()> &body) {
  const pid_t child = fork();
  if (child == 0) {
    alarm(60);
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

// Touches a page beyond the end of a shrunk file that is no link segment.
void faultOutsideTheSegment(const std::string &path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
  if (fd < 0 || ftruncate(fd, 8192) != 0) _exit(3);
  auto *bytes =
      static_cast<volatile char *>(mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  if (bytes == MAP_FAILED || ftruncate(fd, 0) != 0) _exit(3);
  bytes[4096] = 1;
}

void exitWith42(int) { _exit(42); }

TEST(LinkFileShrinks, OtherBusErrorsGoToTheHandlerBefore) {
  linktest::TempDir dir;
  const std::string other = dir.file("other");
  struct Case {
    const char *what;
    bool ownHandler; // installed before the segment is opened
    bool segmentFaultsFirst;
  } cases[] = {
      {"default action", false, false},
      {"default action after a segment fault", false, true},
      {"handler of the program", true, false},
      {"handler of the program after a segment fault", true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Made here: the child ends without running destructors.
    linktest::TempDir own;
    const int status = statusOf([&] {
      // Whatever a sanitizer runtime installed, the program's own choice comes first.
      signal(SIGBUS, c.ownHandler ? exitWith42 : SIG_DFL);
      OpenedIn opened(own);
      if (opened.segment == nullptr) _exit(4);
      if (c.segmentFaultsFirst) {
        if (truncate(own.linkFile().c_str(), 0) != 0) _exit(4);
        audiolink::LinkReader reader(opened.segment);
        float left[64], right[64];
        if (reader.read(1, left, right, 64, audiolink::ReadTransport{false, false, 0.0})) _exit(5);
      }
      faultOutsideTheSegment(other);
      _exit(6); // the fault was swallowed
    });
    if (c.ownHandler) {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), 42);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), SIGBUS);
    }
  }
}

} // namespace
