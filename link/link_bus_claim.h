// SPDX-License-Identifier: MIT
// The right to publish on one bus, held by one sender at a time.
#pragma once

#include <cstdint>

#include "link/link_layout.h"

namespace audiolink {

enum class ClaimResult {
  Claimed,    // this sender publishes on the bus
  InUse,      // another sender holds the bus; publish nothing
  Unavailable // no segment or no such bus; publish nothing
};

// A holder renews its claim with every block; one that has not for this long (it stopped
// processing, or its process died) leaves the bus to the next sender that wants it.
inline constexpr uint64_t kClaimTimeoutNs = 150000000;

// A claim lives in the bus's claim word: the holder's token and the time of its last
// renewal, taken and renewed by compare-and-swap. No system call and no lock, so a waiting
// sender tries again from its audio thread with every block and takes a bus as soon as its
// holder gives it up, switches off or dies. The token tells the claims of one process
// apart; the holder's process id also goes into the bus's senderPid, bound to the claim by
// holderCheck, for a refused sender's message.
class BusClaim {
public:
  explicit BusClaim(LinkSegment *segment);
  ~BusClaim();
  BusClaim(const BusClaim &) = delete;
  BusClaim &operator=(const BusClaim &) = delete;

  // Claims or renews bus 1 to 4 at `nowNs` on the monotonic clock, first giving up a claim
  // on another bus. Any thread; atomics only.
  ClaimResult claim(int bus, uint64_t nowNs);
  // As claim, now.
  ClaimResult claim(int bus);
  void release();
  // The bus claimed (held at the last claim), 0 when none.
  int bus() const { return bus_; }
  const LinkSegment *segment() const { return segment_; }

  // Process id that the sender holding `bus` wrote into it, 0 when unknown or free: an id
  // whose check does not match the claim (anything but the holder wrote it) is unknown.
  static uint32_t holderOf(const LinkSegment *segment, int bus);
  // Whether a sender holds `bus` and renewed its claim within the timeout.
  static bool heldAt(const LinkSegment *segment, int bus, uint64_t nowNs);

private:
  LinkSegment *segment_;
  uint32_t token_;
  uint32_t pid_;
  int bus_ = 0;
};

} // namespace audiolink
