// SPDX-License-Identifier: MIT
// Counting what a loaded plug-in library does on the audio path: its allocations, the
// mutex locks it takes and the system calls it makes.
//
// The source file beside this header replaces the C allocator and pthread_mutex_lock; a
// test program that compiles it in and exports its symbols (ENABLE_EXPORTS) makes the
// plug-in library, which carries its own C++ runtime and reaches malloc (also from its
// operator new) and the mutex through its imports, call these. system_call_watch.cpp does
// the same for the C library's system-call wrappers. Under AddressSanitizer the
// allocator belongs to the sanitizer; its allocation hooks count instead, and failures
// cannot be injected.
#pragma once

#include <atomic>

#if defined(__SANITIZE_ADDRESS__)
#define COBALTMOUTH_OWN_ALLOCATOR 0
#else
#define COBALTMOUTH_OWN_ALLOCATOR 1
#endif

namespace allocation_watch {

extern std::atomic<bool> watching;
extern std::atomic<long> allocations;
extern std::atomic<long> outstanding; // allocations still held, counted while watching
extern std::atomic<long> failIn;      // while watching: the allocation that finds 0 here fails
extern std::atomic<long> locks;
extern std::atomic<long> systemCalls; // calls of the wrappers system_call_watch.cpp replaces

// True when the lock replacement found the real pthread_mutex_lock.
bool lockReplacementReady();

// Counts what happens between its construction and stop().
class Watch {
public:
  explicit Watch(long failAt = -1) {
    allocations = 0;
    outstanding = 0;
    locks = 0;
    systemCalls = 0;
    failIn = failAt;
    watching = true;
  }
  ~Watch() { stop(); }
  void stop() {
    watching = false;
    failIn = -1;
  }
};

} // namespace allocation_watch
