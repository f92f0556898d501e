// SPDX-License-Identifier: MIT
// A monotonic clock the test sets. A test program that compiles manual_clock.cpp in and
// exports its symbols (ENABLE_EXPORTS) answers every CLOCK_MONOTONIC read, its own and those
// of the plug-ins it loads, from here while a ManualClock lives; other clocks stay real.
// The link's freshness limit, its claim time-out and its hand-over waits then pass when the
// test advances the clock, never because the machine was slow.
#pragma once

#include <cstdint>

namespace manual_clock {

class ManualClock {
public:
  // Starts at the real monotonic time, so what was stamped before stays as old as it was.
  ManualClock();
  ~ManualClock();
  ManualClock(const ManualClock &) = delete;
  ManualClock &operator=(const ManualClock &) = delete;

  void advanceNs(uint64_t ns);
  void advanceMs(uint64_t ms) { advanceNs(ms * 1000000u); }
  uint64_t nowNs() const;
};

} // namespace manual_clock
