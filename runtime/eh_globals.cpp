// SPDX-License-Identifier: MIT
// Per-thread exception bookkeeping for the C++ runtime carried inside the plug-in.
// The runtime's own version reaches its thread-local block through __tls_get_addr, which
// lives in the dynamic loader and would add it to the library's needed list. This one is
// compiled with TLS descriptors, which the loader resolves without any import, so the
// library needs only the C and maths libraries.
#include <cstdint>

namespace {

// Same layout as the runtime's block (caught list, uncaught count, and on ARM EHABI the
// propagating list); one more word of room costs nothing.
struct ExceptionGlobals {
  void *caughtExceptions;
  uintptr_t uncaughtExceptions;
  void *propagatingExceptions;
  void *spare;
};

thread_local ExceptionGlobals globals{};

} // namespace

// NOLINTNEXTLINE(bugprone-reserved-identifier): replaces the C++ runtime's function
extern "C" void *__cxa_get_globals() noexcept { return &globals; }
// NOLINTNEXTLINE(bugprone-reserved-identifier): replaces the C++ runtime's function
extern "C" void *__cxa_get_globals_fast() noexcept { return &globals; }
