// SPDX-License-Identifier: MIT
#include "link/link_sender_claim.h"

#include "link/link_clock.h"
#include "link/link_segment.h"

namespace audiolink {

void SenderClaim::switchOn() {
  // Stored before update() so that a caller already inside it can see the new value when it looks
  // again.
  on_.store(true, std::memory_order_release);
  update(monotonicClockNs());
}

void SenderClaim::switchOff() {
  on_.store(false, std::memory_order_release);
  update(monotonicClockNs());
}

void SenderClaim::want(int bus) {
  wantedBus_.store(bus, std::memory_order_release);
  update(monotonicClockNs());
}

int SenderClaim::renew(uint64_t nowNs) {
  // A file cut while mapped is written as zeros until it can be mapped again.
  healLinkMappings(nowNs);
  // Returns at once if another thread is inside update(); the result below is then the last bus
  // stored.
  update(nowNs);
  return publishingBus();
}

SenderStatus SenderClaim::status() const {
  const int bus = target();
  // While publishingBus_ still names a previous bus, say 1 when 3 is wanted, this gives Waiting.
  if (bus == 0) return SenderStatus::Off;
  return publishingBus() == bus ? SenderStatus::Publishing : SenderStatus::Waiting;
}

uint32_t SenderClaim::holder() const {
  return BusClaim::holderOf(claim_.segment(), wantedBus_.load(std::memory_order_acquire));
}

int SenderClaim::target() const {
  return on_.load(std::memory_order_acquire) ? wantedBus_.load(std::memory_order_acquire) : 0;
}

void SenderClaim::update(uint64_t nowNs) {
  if (busy_.test_and_set(std::memory_order_acquire)) return;
  int bus;
  do {
    bus = target();
    if (bus == 0) {
      // Zeroed first, so publishingBus() stops naming the bus before another sender can take it.
      publishingBus_.store(0, std::memory_order_release);
      claim_.release();
    } else {
      const bool claimed = claim_.claim(bus, nowNs) == ClaimResult::Claimed;
      publishingBus_.store(claimed ? bus : 0, std::memory_order_release);
    }
    // Cleared before target() is read again: a change made between an earlier look and the clear
    // would be missed.
    busy_.clear(std::memory_order_release);
  } while (target() != bus && !busy_.test_and_set(std::memory_order_acquire));
}

} // namespace audiolink
