// SPDX-License-Identifier: MIT
// The claim a sender holds on its bus: the bus it wants, whether it is switched on, and
// the bus it may publish on. It holds the bus only while switched on, so an idle instance
// a host keeps around leaves the bus to the one that plays; refused, it keeps waiting and
// takes the bus as soon as the holder gives it up, switches off or dies.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "link/link_bus_claim.h"
#include "link/link_layout.h"

namespace audiolink {

enum class SenderStatus {
  Off,        // switched off: wants no bus
  Publishing, // holds its bus
  Waiting     // another sender holds the bus, or there is no link
};
// What a status is called where users see it, by its value.
inline constexpr std::string_view kSenderStatusTexts[] = {"Off", "Publishing", "Waiting"};

class SenderClaim {
public:
  // Host thread: takes no claim yet.
  explicit SenderClaim(LinkSegment *segment) : claim_(segment) {}

  // Claims the wanted bus from now on.
  void switchOn();
  // Gives the bus up; publishes nothing until switched on again.
  void switchOff();
  // A new wanted bus (1 to 4), claimed at once when switched on.
  void want(int bus);
  // Audio thread, once per block, at `nowNs` on the monotonic clock: renews the claim, or
  // takes the bus when it has become free. The bus to publish this block on, 0 for none.
  // Atomics only: no system call, no lock.
  int renew(uint64_t nowNs);

  // Any thread: the bus the last claim or renewal let it publish on, 0 when none.
  int publishingBus() const { return publishingBus_.load(std::memory_order_acquire); }
  SenderStatus status() const;
  // The process id of the sender holding the wanted bus, 0 when none is known.
  uint32_t holder() const;

private:
  // Brings the claim to what is wanted; concurrent callers leave the work to the one
  // already inside, which looks again at what is wanted before it leaves.
  void update(uint64_t nowNs);
  int target() const;

  BusClaim claim_;
  std::atomic<int> wantedBus_{1};
  std::atomic<bool> on_{false};
  std::atomic<int> publishingBus_{0};
  std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
};

} // namespace audiolink
