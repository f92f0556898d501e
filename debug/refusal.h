// SPDX-License-Identifier: MIT
// Refusals a developer can see. A host-thread path that refuses its input (a chunk that
// does not parse, a tool or MPE request it cannot answer, a link file it cannot use) tests
// the condition through TOV_REFUSED, which in a debug build reports the file, the line and
// the condition on stderr when it holds. A release build (NDEBUG) tests the condition alone:
// it writes nothing and reads no environment. Either way the value is the condition's, so
// the answer to the host is the same.
#pragma once

#ifdef NDEBUG
#define TOV_REFUSED(condition) static_cast<bool>(condition)
#else
#include <cstdio>
#define TOV_REFUSED(condition)                                                                     \
  ::tov_debug::reportRefusal(static_cast<bool>(condition), __FILE__, __LINE__, #condition)

namespace tov_debug {

inline bool reportRefusal(bool refused, const char *file, int line, const char *condition) {
  if (refused) std::fprintf(stderr, "%s:%d: refused: %s\n", file, line, condition);
  return refused;
}

} // namespace tov_debug
#endif
