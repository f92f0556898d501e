// SPDX-License-Identifier: MIT
// The claim a sender holds on its bus: the bus it wants, whether it is switched on, and
// the bus it may publish on. It holds the bus only while switched on, so an idle instance
// a host keeps around leaves the bus to the one that plays.
#pragma once

#include <atomic>

#include "link/link_bus_claim.h"
#include "link/link_layout.h"

namespace audiolink {

class SenderClaim {
public:
  // Host thread: takes no claim yet.
  explicit SenderClaim(LinkSegment *segment) : claim_(segment) {}

  // Claims the wanted bus from now on; tries again when already on, since a sender that
  // held the bus may have gone since.
  void switchOn();
  // Gives the bus up; publishes nothing until switched on again.
  void switchOff();
  // A new wanted bus (1 to 4), claimed at once when switched on.
  void want(int bus);

  // Any thread: the bus to publish on, 0 when switched off or another sender holds it.
  int publishingBus() const { return publishingBus_.load(std::memory_order_acquire); }

private:
  // Brings the claim to what is wanted: a non-blocking fcntl or two, only on a change of
  // bus or switch; concurrent callers leave the work to the one already inside.
  void update();
  int target() const;

  BusClaim claim_;
  std::atomic<int> wantedBus_{1};
  std::atomic<bool> on_{false};
  std::atomic<int> publishingBus_{0};
  std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
};

} // namespace audiolink
