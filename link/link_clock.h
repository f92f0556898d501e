// SPDX-License-Identifier: MIT
// The one clock of the link: every timestamp, freshness check, claim stamp and hand-over
// wait reads it. Tests set it through the clock_gettime it calls (tests/support/manual_clock).
#pragma once

#include <cstdint>

namespace audiolink {

// Nanoseconds on CLOCK_MONOTONIC, the clock the link's timestamps use. A system call
// that takes no lock, as the audio thread may make.
uint64_t monotonicClockNs();

} // namespace audiolink
