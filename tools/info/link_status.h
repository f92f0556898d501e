// SPDX-License-Identifier: MIT
// cobaltmouth-info --link: what the link file holds, bus by bus, looked at read-only.
#pragma once

#include <cstdio>

namespace info {

// Prints the state of the link file found in `directories` (a null-terminated list) to
// `out`: per bus the holder, its claim, the newest publication, the block sizes in the
// slots and the readers' counters. Creates, grows, claims and writes nothing. 0 when a link
// file was shown, 1 when there is none (a one-line message on `err`).
int printLinkStatus(std::FILE *out, std::FILE *err, const char *const *directories);

} // namespace info
