// SPDX-License-Identifier: MIT
// link_probe: one end of a link shared by two processes, possibly of different builds.
//   link_probe publish DIR BUS COUNT  publishes COUNT pattern blocks, one every 2 ms
//   link_probe read DIR BUS COUNT     reads until publication COUNT arrived (10 s at most),
//                                     checks every delivered block and the final slots
// Exit code 0 when everything arrived intact.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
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

int publish(audiolink::LinkSegment *segment, int bus, uint32_t count) {
  for (uint32_t k = 1; k <= count; ++k) {
    const linktest::PatternBlock block(bus, k, framesOf(k));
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
  std::set<uint32_t> delivered;
  int errors = 0;
  const uint64_t deadline = audiolink::monotonicClockNs() + 10000000000ull;
  while (!delivered.count(count) && audiolink::monotonicClockNs() < deadline) {
    if (!reader.read(bus, left.data(), right.data(), 2048, false, false, 0.0)) {
      sleepMs(1);
      continue;
    }
    const uint32_t k = reader.lastPublication;
    if (!delivered.insert(k).second) continue;
    const int frames = framesOf(k);
    bool intact = linktest::matchesPattern(bus, k, left.data(), right.data(), frames);
    for (auto i = static_cast<size_t>(frames); i < 2048; ++i)
      intact = intact && left[i] == 0.0f && right[i] == 0.0f;
    if (!intact) {
      std::fprintf(stderr, "link_probe: publication %u arrived damaged\n", k);
      ++errors;
    }
  }
  if (!delivered.count(count)) {
    std::fprintf(stderr, "link_probe: publication %u never arrived\n", count);
    ++errors;
  }
  errors += checkFinalSlots(segment, bus, count);
  std::printf("link_probe: %zu of %u publications delivered, %d errors\n", delivered.size(), count,
              errors);
  // A reader descheduled on a loaded machine skips to the newest block, so only a share of
  // the publications is expected; every one that arrives must be intact.
  if (delivered.size() < count / 8) {
    std::fprintf(stderr, "link_probe: too few publications delivered\n");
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
