// SPDX-License-Identifier: MIT
// The link file lives in a directory every process of the user can write, so it may shrink
// while mapped (a buggy sender, `truncate -s 0`). A read or write of a page the file no
// longer holds raises SIGBUS, and the default action would kill the whole host on its audio
// thread. There is no way to forbid the shrinking, and no system call may be made per
// block, so the fault itself is answered: a SIGBUS handler maps anonymous zero pages over the
// covered segment and returns. The interrupted access then completes on zeros, the reader's
// sequence check fails, and from then on the bus reads as empty: the instance is silent on
// the link instead of dead. Writes of a publisher land in the same private zeros. Display
// servers protect themselves from clients' shared pools in the same way.
//
// A fault counts as the link's when its address lies in a covered segment, or when the file
// behind a covered segment has become shorter than the segment (some emulators report the
// address of a fault inexactly). Every other SIGBUS goes to the handler that was there
// before, or ends the process as it would have without this one.
//
// Every library that carries this file (each plug-in binary in each format, a tool) has a
// guard of its own, and a host loads and unloads them in any order, installing its own
// handler before, between or after them. The guards form a chain: each passes on what is
// not its own to the action it found, which may be another guard's handler. Two rules keep
// every link of that chain pointing at mapped code:
// - A shared object that carries the guard is linked `-z nodelete` (link/CMakeLists.txt):
//   the loader never unmaps it, so a handler that is installed, saved by another guard or
//   saved by the host stays valid after the host's dlclose. A second dlopen of the same file
//   finds the library still loaded, with its guard in the state it was left in.
// - A guard whose last covered mapping goes puts back the action it found only while its own
//   handler is the installed one, so nothing installed since (another guard, the host) is
//   overwritten or loses what it saved. Otherwise it stays in the chain, covering nothing and
//   passing every fault on, and installs nothing anew while it is there, so the chain never
//   loops back to it.
// So with guards installed in one order and let go in the reverse (one plug-in, or nested
// lifetimes) the host's own action is back in place once they are gone; in any other order
// a fault still travels down the chain of idle guards to the host's handler or to the
// default action, which kills the process with SIGBUS. Sharing one guard per process instead
// would need a name every copy finds (an exported symbol, which a plug-in may not have) and
// still a library that stays loaded to hold its code. One window is left: should one guard
// put back what it found while another installs its handler on a second host thread, the
// second one's handler may be lost (its mappings then go uncovered, nothing dangles); hosts
// create and delete instances on their main thread.
#include "link/link_fault_guard.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <ucontext.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace audiolink {
namespace {

constexpr int kMaxGuarded = 32;

// One covered mapping; begin 0 marks a free entry. The handler only reads.
struct Guarded {
  std::atomic<uintptr_t> begin{0};
  std::atomic<size_t> bytes{0};
  std::atomic<int> fd{-1};
  std::atomic<bool> zeroed{false};
};

Guarded guarded[kMaxGuarded];
std::mutex guardLock; // host threads that add or remove entries, never the handler
struct sigaction previousAction;
std::atomic<bool> installed{false};
std::atomic<bool> anyZeroed{false};

bool fileShrank(const Guarded &entry) {
  struct stat info;
  const int fd = entry.fd.load(std::memory_order_acquire);
  return fd >= 0 && ::fstat(fd, &info) == 0 &&
         info.st_size < static_cast<off_t>(entry.bytes.load(std::memory_order_acquire));
}

// Replaces every covered segment that the fault concerns by zero pages; true when one was.
bool zeroFaultedSegments(uintptr_t address) {
  bool handled = false;
  for (Guarded &entry : guarded) {
    const uintptr_t begin = entry.begin.load(std::memory_order_acquire);
    if (begin == 0 || entry.zeroed.load(std::memory_order_acquire)) continue;
    const size_t bytes = entry.bytes.load(std::memory_order_acquire);
    if (address - begin >= bytes && !fileShrank(entry)) continue;
    void *zeros = ::mmap(reinterpret_cast<void *>(begin), bytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros == MAP_FAILED) continue;
    entry.zeroed.store(true, std::memory_order_release);
    anyZeroed.store(true, std::memory_order_release);
    handled = true;
  }
  return handled;
}

// Runs the action found at installation as the kernel would have run it in this one's place:
// with the mask of the interrupted code, the action's own mask and, unless it asked for
// SA_NODEFER, the signal blocked, so a handler that jumps out of the fault leaves the mask it
// expects; a one-shot action (SA_RESETHAND) is spent, so one that returns or raises the
// signal again ends the process.
void passOn(int signal, siginfo_t *info, void *context) {
  const struct sigaction previous = previousAction;
  if ((static_cast<unsigned>(previous.sa_flags) & SA_RESETHAND) != 0) {
    previousAction.sa_flags = 0;
    previousAction.sa_handler = SIG_DFL;
    sigemptyset(&previousAction.sa_mask);
  }
  const bool handler = (previous.sa_flags & SA_SIGINFO) != 0
                           ? previous.sa_sigaction != nullptr
                           : previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN;
  const bool sent = info == nullptr || info->si_code <= 0;
  if (handler) {
    if (context != nullptr) {
      sigset_t mask = static_cast<const ucontext_t *>(context)->uc_sigmask;
      for (int other = 1; other < NSIG; ++other)
        if (sigismember(&previous.sa_mask, other) == 1) sigaddset(&mask, other);
      if ((previous.sa_flags & SA_NODEFER) == 0) sigaddset(&mask, signal);
      ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    }
    if ((previous.sa_flags & SA_SIGINFO) != 0)
      previous.sa_sigaction(signal, info, context);
    else
      previous.sa_handler(signal);
    return;
  }
  // An ignored bus error that another process sent stays ignored.
  if (previous.sa_handler == SIG_IGN && sent) return;
  // The default action: a fault repeats when the handler returns and ends the process
  // then; a bus error sent by another process is sent again.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  if (sent) ::raise(signal);
}

void onBusError(int signal, siginfo_t *info, void *context) {
  if (info != nullptr && info->si_code > 0 &&
      zeroFaultedSegments(reinterpret_cast<uintptr_t>(info->si_addr)))
    return;
  passOn(signal, info, context);
}

bool installHandler() {
  if (installed.load(std::memory_order_acquire)) return true;
  struct sigaction action = {};
  action.sa_sigaction = onBusError;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  if (::sigaction(SIGBUS, &action, &previousAction) != 0) return false;
  installed.store(true, std::memory_order_release);
  return true;
}

// Puts back the action found at installation once no mapping is covered, while this guard's
// handler is the installed one. The caller holds guardLock.
void removeHandlerWhenIdle() {
  if (!installed.load(std::memory_order_acquire)) return;
  for (const Guarded &entry : guarded)
    if (entry.begin.load(std::memory_order_relaxed) != 0) return;
  struct sigaction current;
  if (::sigaction(SIGBUS, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) == 0 ||
      current.sa_sigaction != onBusError)
    return;
  if (::sigaction(SIGBUS, &previousAction, nullptr) == 0)
    installed.store(false, std::memory_order_release);
}

} // namespace

bool guardMapping(void *address, size_t bytes, int fd) {
  const std::lock_guard<std::mutex> hold(guardLock);
  if (!installHandler()) return false;
  for (Guarded &entry : guarded) {
    if (entry.begin.load(std::memory_order_relaxed) != 0) continue;
    entry.bytes.store(bytes, std::memory_order_relaxed);
    entry.fd.store(fd, std::memory_order_relaxed);
    entry.zeroed.store(false, std::memory_order_relaxed);
    entry.begin.store(reinterpret_cast<uintptr_t>(address), std::memory_order_release);
    return true;
  }
  return false;
}

void unguardMapping(void *address) {
  const std::lock_guard<std::mutex> hold(guardLock);
  for (Guarded &entry : guarded) {
    if (entry.begin.load(std::memory_order_relaxed) != reinterpret_cast<uintptr_t>(address))
      continue;
    entry.begin.store(0, std::memory_order_release);
    entry.fd.store(-1, std::memory_order_release);
  }
  removeHandlerWhenIdle();
}

bool anyMappingZeroed() { return anyZeroed.load(std::memory_order_relaxed); }

bool mappingZeroed(const void *address) {
  for (const Guarded &entry : guarded)
    if (entry.begin.load(std::memory_order_acquire) == reinterpret_cast<uintptr_t>(address))
      return entry.zeroed.load(std::memory_order_acquire);
  return false;
}

void rearmMapping(void *address, int fd) {
  bool stillZeroed = false;
  for (Guarded &entry : guarded) {
    if (entry.begin.load(std::memory_order_acquire) == reinterpret_cast<uintptr_t>(address)) {
      entry.fd.store(fd, std::memory_order_release);
      entry.zeroed.store(false, std::memory_order_release);
    } else if (entry.begin.load(std::memory_order_acquire) != 0 &&
               entry.zeroed.load(std::memory_order_acquire)) {
      stillZeroed = true;
    }
  }
  anyZeroed.store(stillZeroed, std::memory_order_release);
}

} // namespace audiolink
