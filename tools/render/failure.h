// SPDX-License-Identifier: MIT
// How cobaltmouth-render ends when it cannot go on: one line on stderr, no partial output.
#pragma once

#include <string>

namespace render {

// Status 1: a failure while running. Removes the output being written, if any.
[[noreturn]] void die(const std::string &message, int status = 1);
// Status 2: arguments that cannot be used.
[[noreturn]] void refuse(const std::string &message);

} // namespace render
