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

// Whether the handler has put zeros over any covered mapping since it was last rearmed.
// Any thread: one relaxed load.
bool anyMappingZeroed();

// Whether the handler has put zeros over the mapping at `address`.
bool mappingZeroed(const void *address);

// The mapping at `address` maps the file open as `fd` again: the handler covers it anew.
void rearmMapping(void *address, int fd);

} // namespace audiolink
