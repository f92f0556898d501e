// SPDX-License-Identifier: MIT
#include "link/link_sender_claim.h"

namespace audiolink {

void SenderClaim::switchOn() {
  on_.store(true, std::memory_order_release);
  update();
}

void SenderClaim::switchOff() {
  on_.store(false, std::memory_order_release);
  update();
}

void SenderClaim::want(int bus) {
  wantedBus_.store(bus, std::memory_order_release);
  update();
}

int SenderClaim::target() const {
  return on_.load(std::memory_order_acquire) ? wantedBus_.load(std::memory_order_acquire) : 0;
}

void SenderClaim::update() {
  if (busy_.test_and_set(std::memory_order_acquire)) return;
  int bus;
  do {
    bus = target();
    if (bus == 0) {
      publishingBus_.store(0, std::memory_order_release);
      claim_.release();
    } else {
      const ClaimResult result = claim_.claim(bus);
      publishingBus_.store(result == ClaimResult::InUse ? 0 : bus, std::memory_order_release);
    }
    busy_.clear(std::memory_order_release);
  } while (target() != bus && !busy_.test_and_set(std::memory_order_acquire));
}

} // namespace audiolink
