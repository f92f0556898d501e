// SPDX-License-Identifier: MIT
// cobaltmouth-info --link: what the link file holds, bus by bus, looked at read-only.
#pragma once

#include <cstdio>

namespace info {

// Prints to `out` which link file every side of this user meets on, why the places tried
// before it were refused, and the file's state: per bus the holder, its claim, the newest
// publication, the block sizes in the slots and the readers' counters. Creates, grows,
// claims and writes nothing. 0 when a link file was shown, 1 when there is none (what each
// place holds on `err`).
int printLinkStatus(std::FILE *out, std::FILE *err);

} // namespace info
