// SPDX-License-Identifier: MIT
// Keeps a damaged link file from killing the process that maps it.
#pragma once

#include <cstddef>

namespace audiolink {

// Covers `bytes` mapped at `address` from the file open as `fd`, installing the process's
// bus error handler first when needed. False when the mapping cannot be covered (the
// handler cannot be installed, or too many mappings are covered already).
bool guardMapping(void *address, size_t bytes, int fd);

// Stops covering the mapping at `address`; call before unmapping it.
void unguardMapping(void *address);

} // namespace audiolink
