// SPDX-License-Identifier: MIT
#include "failure.h"

#include <cstdio>
#include <cstdlib>

#include "output_file.h"

namespace render {

// Removes partial output itself before exiting, because std::exit destroys no locals of its
// callers; refuse() goes the same way with status 2.
[[noreturn]] void die(const std::string &message, int status) {
  removePartialOutput();
  std::fprintf(stderr, "cobaltmouth-render: %s\n", message.c_str());
  std::exit(status);
}

[[noreturn]] void refuse(const std::string &message) { die(message, 2); }

} // namespace render
