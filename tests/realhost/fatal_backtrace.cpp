// SPDX-License-Identifier: MIT
// Preloaded into Ardour's export tool by ardour_export.sh: when the process dies of a fatal
// signal, the dying thread's stack goes to stderr, one object(symbol) a line between
// "fatal-backtrace: begin" and "fatal-backtrace: end", before the signal's own action.
// The export step reads it to tell Ardour's teardown abort from a crash in our code.
#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace {

constexpr std::array<int, 4> kFatalSignals{SIGABRT, SIGSEGV, SIGILL, SIGFPE};

void say(const char *text) {
  if (write(STDERR_FILENO, text, std::strlen(text)) < 0) {
    // Nothing is left to tell it to.
  }
}

void onFatal(int signal) {
  std::array<void *, 64> frames{};
  const int count = backtrace(frames.data(), static_cast<int>(frames.size()));
  say("fatal-backtrace: begin\n");
  backtrace_symbols_fd(frames.data(), count, STDERR_FILENO);
  say("fatal-backtrace: end\n");
  // The handler was installed once (SA_RESETHAND): raising again takes the default action,
  // so the process ends as it would have without this library.
  raise(signal);
}

// backtrace() loads its unwinder on first use, which allocates: done here, while the heap
// is sound, not in the handler of a heap-corruption abort.
__attribute__((constructor)) void install() {
  std::array<void *, 1> warm{};
  backtrace(warm.data(), 1);
  struct sigaction action {};
  action.sa_handler = onFatal;
  action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
  sigemptyset(&action.sa_mask);
  for (const int signal : kFatalSignals) sigaction(signal, &action, nullptr);
}

} // namespace
