// SPDX-License-Identifier: MIT
// The right to publish on one bus, held by one sender at a time.
#pragma once

#include <cstdint>

#include "link/link_layout.h"

namespace audiolink {

enum class ClaimResult {
  Claimed,    // this sender publishes on the bus
  InUse,      // another sender holds the bus; publish nothing
  Unavailable // no claim can be made (a segment without a file); publishing is unguarded
};

// A write lock on the bus's bytes of the link file, taken through an open file description
// of the claim's own: it excludes other processes and other claims in this process alike,
// and ends with the claim or the process. Readers never lock, so their protocol is
// unchanged. The claimant's process id goes into the bus's senderPid for a refused
// sender's message.
class BusClaim {
public:
  // Host thread: opens the claim's own description of the segment's file.
  explicit BusClaim(LinkSegment *segment);
  ~BusClaim();
  BusClaim(const BusClaim &) = delete;
  BusClaim &operator=(const BusClaim &) = delete;

  // Claims bus 1 to 4, first giving up a claim on another bus. Never waits: at most two
  // fcntl calls, and none when the bus is the one already claimed.
  ClaimResult claim(int bus);
  void release();
  // The bus claimed, 0 when none.
  int bus() const { return bus_; }

  // Process id that the sender holding `bus` wrote into it, 0 when unknown.
  static uint32_t holderOf(const LinkSegment *segment, int bus);

private:
  LinkSegment *segment_;
  int fd_ = -1;
  int bus_ = 0;
  uint32_t pid_;
};

} // namespace audiolink
