// SPDX-License-Identifier: MIT
// The clock_gettime replacement behind manual_clock.h.
#include "tests/support/manual_clock.h"

#include <dlfcn.h>
#include <time.h>

#include <atomic>
#include <cstdlib>

namespace manual_clock {
namespace {

std::atomic<bool> manual{false};
std::atomic<uint64_t> manualNs{0};
// How far a manual clock ran ahead of the real one: added to the real clock afterwards, so
// the monotonic clock never goes back.
std::atomic<uint64_t> aheadNs{0};

using ClockRead = int (*)(clockid_t, timespec *);

// The C library's own clock_gettime (by the name a 64-bit time_t gives it on 32-bit targets).
ClockRead realClock() {
#if defined(__USE_TIME_BITS64) && __TIMESIZE == 32
  static const auto real = reinterpret_cast<ClockRead>(dlsym(RTLD_NEXT, "__clock_gettime64"));
#else
  static const auto real = reinterpret_cast<ClockRead>(dlsym(RTLD_NEXT, "clock_gettime"));
#endif
  if (real == nullptr) std::abort();
  return real;
}

uint64_t realMonotonicNs() {
  timespec now{};
  realClock()(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec) +
         aheadNs.load();
}

} // namespace

ManualClock::ManualClock() {
  manualNs.store(realMonotonicNs());
  manual.store(true);
}

ManualClock::~ManualClock() {
  const uint64_t real = realMonotonicNs();
  const uint64_t reached = manualNs.load();
  if (reached > real) aheadNs.fetch_add(reached - real);
  manual.store(false);
}

void ManualClock::advanceNs(uint64_t ns) { manualNs.fetch_add(ns); }

uint64_t ManualClock::nowNs() const { return manualNs.load(); }

} // namespace manual_clock

// Exported (with ENABLE_EXPORTS), so the plug-ins the program loads bind to it too.
extern "C" __attribute__((visibility("default"))) int clock_gettime(clockid_t id, timespec *now) {
  if (id != CLOCK_MONOTONIC) return manual_clock::realClock()(id, now);
  const uint64_t ns =
      manual_clock::manual.load() ? manual_clock::manualNs.load() : manual_clock::realMonotonicNs();
  now->tv_sec = static_cast<time_t>(ns / 1000000000u);
  now->tv_nsec = static_cast<long>(ns % 1000000000u);
  return 0;
}
