// SPDX-License-Identifier: MIT
// Replacements for the C library's system-call wrappers a plug-in library can reach (the
// ones our libraries import, and the usual ways to sleep, lock a file or wait), counting
// each call made while allocation_watch watches and then calling the real function. The
// monotonic clock is the one call the audio path may make, so clock_gettime is not here.
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>

#include "tests/support/allocation_watch.h"

namespace allocation_watch {

std::atomic<long> systemCalls{0};

namespace {

void noteSystemCall() {
  if (watching.load(std::memory_order_relaxed)) systemCalls.fetch_add(1, std::memory_order_relaxed);
}

// The next definition of a name, looked up once before main: dlsym may allocate, and the
// audio path must not see that.
template <typename Function> Function next(const char *name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

} // namespace allocation_watch

using allocation_watch::next;
using allocation_watch::noteSystemCall;

// Each wrapper: count, then forward to the real one found at start (or now, when a call
// comes before this file's initialization). It is noexcept exactly where the C library's
// own declaration is.
// NOLINTBEGIN(cppcoreguidelines-macro-usage,bugprone-macro-parentheses): C declarations
#define COUNTED(result, name, params, args)                                                        \
  namespace {                                                                                      \
  using name##_function = result(*) params;                                                        \
  const name##_function real_##name = next<name##_function>(#name);                                \
  }                                                                                                \
  extern "C" __attribute__((visibility("default")))                                                \
  result name params noexcept(noexcept(::name args)) {                                             \
    noteSystemCall();                                                                              \
    const name##_function real =                                                                   \
        real_##name != nullptr ? real_##name : next<name##_function>(#name);                       \
    return real args;                                                                              \
  }

COUNTED(int, close, (int fd), (fd))
COUNTED(ssize_t, read, (int fd, void *buffer, size_t count), (fd, buffer, count))
COUNTED(ssize_t, write, (int fd, const void *buffer, size_t count), (fd, buffer, count))
COUNTED(ssize_t, pread, (int fd, void *buffer, size_t count, off_t at), (fd, buffer, count, at))
COUNTED(ssize_t, pwrite, (int fd, const void *buffer, size_t count, off_t at),
        (fd, buffer, count, at))
COUNTED(void *, mmap, (void *at, size_t length, int protection, int flags, int fd, off_t offset),
        (at, length, protection, flags, fd, offset))
COUNTED(int, munmap, (void *at, size_t length), (at, length))
COUNTED(int, mprotect, (void *at, size_t length, int protection), (at, length, protection))
COUNTED(int, fchmod, (int fd, mode_t mode), (fd, mode))
COUNTED(int, fstat, (int fd, struct stat *status), (fd, status))
COUNTED(int, ftruncate, (int fd, off_t length), (fd, length))
COUNTED(int, posix_fallocate, (int fd, off_t offset, off_t length), (fd, offset, length))
COUNTED(int, flock, (int fd, int operation), (fd, operation))
COUNTED(int, raise, (int signal), (signal))
COUNTED(int, sigaction, (int signal, const struct sigaction *action, struct sigaction *old),
        (signal, action, old))
COUNTED(uid_t, geteuid, (), ())
COUNTED(pid_t, getpid, (), ())
COUNTED(int, getentropy, (void *buffer, size_t length), (buffer, length))
COUNTED(int, nanosleep, (const struct timespec *wait, struct timespec *left), (wait, left))
COUNTED(int, usleep, (useconds_t wait), (wait))
COUNTED(int, sched_yield, (), ())
// NOLINTEND(cppcoreguidelines-macro-usage,bugprone-macro-parentheses)

namespace {
using OpenFunction = int (*)(const char *, int, ...);
using OpenAtFunction = int (*)(int, const char *, int, ...);
using ControlFunction = int (*)(int, int, ...);
using IoControlFunction = int (*)(int, unsigned long, ...);
const OpenFunction realOpenAtStart = next<OpenFunction>("open");
const OpenAtFunction realOpenAtAtStart = next<OpenAtFunction>("openat");
const ControlFunction realFcntlAtStart = next<ControlFunction>("fcntl");
const IoControlFunction realIoctlAtStart = next<IoControlFunction>("ioctl");

template <typename Function> Function resolved(Function atStart, const char *name) {
  return atStart != nullptr ? atStart : next<Function>(name);
}
} // namespace

// The variadic ones take their optional argument as the real function would read it.
extern "C" {

__attribute__((visibility("default"))) int open(const char *path, int flags, ...) {
  noteSystemCall();
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(rest, mode_t) : 0;
  va_end(rest);
  return resolved(realOpenAtStart, "open")(path, flags, mode);
}

__attribute__((visibility("default"))) int openat(int directory, const char *path, int flags, ...) {
  noteSystemCall();
  va_list rest;
  va_start(rest, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(rest, mode_t) : 0;
  va_end(rest);
  return resolved(realOpenAtAtStart, "openat")(directory, path, flags, mode);
}

__attribute__((visibility("default"))) int fcntl(int fd, int command, ...) {
  noteSystemCall();
  va_list rest;
  va_start(rest, command);
  void *argument = va_arg(rest, void *);
  va_end(rest);
  return resolved(realFcntlAtStart, "fcntl")(fd, command, argument);
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) noexcept {
  noteSystemCall();
  va_list rest;
  va_start(rest, request);
  void *argument = va_arg(rest, void *);
  va_end(rest);
  return resolved(realIoctlAtStart, "ioctl")(fd, request, argument);
}

} // extern "C"
