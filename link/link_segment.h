// Opening and claiming the link file in a given list of directories.
#pragma once

#include "link/link_layout.h"

namespace audiolink {

// Opens (creating when missing) the link file in the first of `directories` (a
// null-terminated list) that holds or accepts a regular file owned by this process's
// effective user, maps it and claims a fresh one. Null when no directory serves or the
// header belongs to something else. Every call maps anew; openLinkSegment remembers.
LinkSegment *openLinkSegmentIn(const char *const *directories);

} // namespace audiolink
