// SPDX-License-Identifier: MIT
// cobaltmouth-send: publishes carrier audio, from a file or a built-in saw chord, on a bus
// of the Cobaltmouth audio link, one block at a time in real time.
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "carrier_source.h"
#include "link/link_bus_claim.h"
#include "link/link_publisher.h"
#include "link/link_reader.h"
#include "link/link_segment.h"
#include "send_options.h"

namespace {

volatile sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

void installStopHandlers() {
  struct sigaction action = {};
  action.sa_handler = requestStop;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

// Sleeps until `deadline` on the monotonic clock; false when a stop was requested.
bool sleepUntil(uint64_t deadline) {
  const timespec until = {static_cast<time_t>(deadline / 1000000000u),
                          static_cast<long>(deadline % 1000000000u)};
  while (!stopRequested) {
    const int result = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    if (result == 0) return !stopRequested;
    if (result != EINTR) return false;
  }
  return false;
}

int fail(const std::string &message) {
  std::fprintf(stderr, "cobaltmouth-send: %s\n", message.c_str());
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  send::SendOptions options;
  std::string error;
  if (!send::parseSendOptions(argc - 1, argv + 1, options, error)) {
    std::fprintf(stderr, "cobaltmouth-send: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(send::kSendUsage, stdout);
    return 0;
  }
  if (options.version) {
    std::puts("cobaltmouth-send " COBALTMOUTH_VERSION);
    return 0;
  }

  std::unique_ptr<send::CarrierSource> source =
      options.file.empty() ? send::makeChordCarrier(options.chord, options.rate)
                           : send::openFileCarrier(options.file, options.loop, error);
  if (!source) return fail(error);

  audiolink::LinkSegment *segment = audiolink::openLinkSegment();
  if (segment == nullptr)
    return fail("cannot open the audio link (cobaltmouth-info --link says why)");
  audiolink::BusClaim claim(segment);
  if (claim.claim(options.bus) == audiolink::ClaimResult::InUse) {
    const uint32_t holder = audiolink::BusClaim::holderOf(segment, options.bus);
    return fail("bus " + std::to_string(options.bus) + " is in use by another sender" +
                (holder != 0 ? " (process " + std::to_string(holder) + ")" : ""));
  }

  installStopHandlers();
  const double rate = source->sampleRate();
  const int64_t limit = options.seconds > 0.0 ? std::llround(options.seconds * rate) : -1;
  std::printf("cobaltmouth-send: sending %s on bus %d in blocks of %d frames\n",
              source->description().c_str(), options.bus, options.block);
  std::fflush(stdout);

  const auto blockFrames = static_cast<size_t>(options.block);
  std::vector<float> left(blockFrames), right(blockFrames);
  // Block n goes out when its first frame is due; a sender that fell far behind (the
  // machine stalled) starts its schedule again instead of sending a burst.
  constexpr uint64_t kGiveUpCatchingUpNs = 100000000;
  uint64_t start = audiolink::monotonicClockNs();
  int64_t scheduled = 0; // frames sent since `start`
  int64_t sent = 0;
  while (!stopRequested && (limit < 0 || sent < limit)) {
    const uint64_t due = start + static_cast<uint64_t>(static_cast<double>(scheduled) * 1e9 / rate);
    if (audiolink::monotonicClockNs() > due + kGiveUpCatchingUpNs) {
      start = audiolink::monotonicClockNs();
      scheduled = 0;
    } else if (!sleepUntil(due)) {
      break;
    }
    const int wanted = static_cast<int>(limit < 0 ? options.block
                                                  : std::min<int64_t>(options.block, limit - sent));
    const int frames = source->read(left.data(), right.data(), wanted);
    if (frames == 0) {
      if (options.loop && !options.file.empty())
        return fail("'" + options.file + "' holds no audio any more");
      break;
    }
    audiolink::healLinkMappings(audiolink::monotonicClockNs());
    // The claim is renewed with every block; a sender that took the bus while this one
    // stalled keeps it, and this one publishes again only once it is free.
    if (claim.claim(options.bus) == audiolink::ClaimResult::Claimed)
      audiolink::publishBlock(segment, options.bus, {left.data(), right.data(), frames});
    scheduled += frames;
    sent += frames;
  }
  return 0;
}
