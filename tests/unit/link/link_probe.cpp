// SPDX-License-Identifier: MIT
// link_probe: one end of a link shared by two processes, possibly of different builds.
//   link_probe publish DIR BUS COUNT  publishes COUNT blocks of the counting stream, one
//                                     every 2 ms
//   link_probe read DIR BUS COUNT     reads until the last frame of publication COUNT
//                                     arrived (10 s at most), checks every delivered frame
//                                     and the final slots
// Exit code 0 when everything arrived intact.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "link/link_publisher.h"
#include "link/link_reader.h"
#include "link/link_segment.h"
#include "link_fixture.h"

namespace {

int framesOf(uint32_t k) { return 1 + static_cast<int>((k * 389u) % 2048u); }
double positionOf(uint32_t k) { return k * 1000.25; }
float auxOf(uint32_t k) { return static_cast<float>(k) * 0.5f; }

void sleepMs(long ms) {
  const timespec pause = {0, ms * 1000000};
  nanosleep(&pause, nullptr);
}

// The stream's frames before publication k.
int64_t firstFrameOf(uint32_t k) {
  int64_t first = 0;
  for (uint32_t j = 1; j < k; ++j) first += framesOf(j);
  return first;
}

int publish(audiolink::LinkSegment *segment, int bus, uint32_t count) {
  for (uint32_t k = 1; k <= count; ++k) {
    const linktest::CountingBlock block(firstFrameOf(k), framesOf(k));
    const audiolink::LinkBlock link{
        block.left.data(), block.right.data(), framesOf(k), true, positionOf(k), auxOf(k)};
    if (audiolink::publishBlock(segment, bus, link) != k) {
      std::fprintf(stderr, "link_probe: publication %u got another number\n", k);
      return 1;
    }
    sleepMs(2);
  }
  return 0;
}

// The fields of the newest slots as the publisher left them, read through this build's
// view of the layout.
int checkFinalSlots(audiolink::LinkSegment *segment, int bus, uint32_t count) {
  int errors = 0;
  const uint64_t now = audiolink::monotonicClockNs();
  for (uint32_t k = count > 8 ? count - 7 : 1; k <= count; ++k) {
    const audiolink::LinkSlot &slot = segment->buses[bus - 1].slots[(k - 1) % 8];
    if (slot.sequence != 2 * k || slot.frameCount != framesOf(k) || slot.hasPosition != 1 ||
        slot.samplePosition != positionOf(k) || slot.aux != auxOf(k) || slot.timestamp == 0 ||
        slot.timestamp > now) {
      std::fprintf(stderr, "link_probe: slot of publication %u has other fields\n", k);
      ++errors;
    }
  }
  return errors;
}

int read(audiolink::LinkSegment *segment, int bus, uint32_t count) {
  audiolink::LinkReader reader(segment);
  std::vector<float> left(2048), right(2048);
  const float last = linktest::countingValue(firstFrameOf(count + 1) - 1);
  bool lastArrived = false;
  int errors = 0;
  const uint64_t deadline = audiolink::monotonicClockNs() + 10000000000ull;
  while (!lastArrived && audiolink::monotonicClockNs() < deadline) {
    if (!reader.read(bus, left.data(), right.data(), 2048, audiolink::ReadTransport{})) {
      sleepMs(1);
      continue;
    }
    if (linktest::countingDamage(left.data(), right.data(), 2048) != 0) {
      std::fprintf(stderr, "link_probe: a read arrived damaged\n");
      ++errors;
    }
    lastArrived = std::find(left.begin(), left.end(), last) != left.end();
    sleepMs(1);
  }
  if (!lastArrived) {
    std::fprintf(stderr, "link_probe: the last frame of publication %u never arrived\n", count);
    ++errors;
  }
  errors += checkFinalSlots(segment, bus, count);
  const auto delivered = reader.counters().framesDelivered;
  std::printf("link_probe: %llu frames delivered, %d errors\n",
              static_cast<unsigned long long>(delivered), errors);
  // A reader descheduled on a loaded machine jumps ahead, so only a share of the frames is
  // expected; every one that arrives must be intact.
  if (delivered < static_cast<uint64_t>(firstFrameOf(count + 1)) / 8) {
    std::fprintf(stderr, "link_probe: too few frames delivered\n");
    ++errors;
  }
  return errors == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 5 || (std::strcmp(argv[1], "publish") != 0 && std::strcmp(argv[1], "read") != 0)) {
    std::fprintf(stderr, "usage: link_probe publish|read DIR BUS COUNT\n");
    return 2;
  }
  const char *directories[] = {argv[2], nullptr};
  audiolink::LinkSegment *segment = audiolink::openLinkSegmentIn(directories);
  if (segment == nullptr) {
    std::fprintf(stderr, "link_probe: no link segment in %s\n", argv[2]);
    return 1;
  }
  const int bus = std::atoi(argv[3]);
  const auto count = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
  return std::strcmp(argv[1], "publish") == 0 ? publish(segment, bus, count)
                                              : read(segment, bus, count);
}
