// SPDX-License-Identifier: MIT
#include "link/link_clock.h"

#include <time.h>

namespace audiolink {

uint64_t monotonicClockNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Widened to 64 bits before multiplying; 5 s and 20 ns give 5000000020.
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

} // namespace audiolink
