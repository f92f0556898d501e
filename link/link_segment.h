// SPDX-License-Identifier: MIT
// Opening and claiming the link file in a given list of directories.
#pragma once

#include <cstdint>

#include "link/link_layout.h"

namespace audiolink {

// Opens (creating when missing) the link file in the first of `directories` (a
// null-terminated list) that holds or accepts a usable file: a regular file owned by this
// process's effective user, with no other name (one link), whose segment space can be
// reserved on its file system; group and other permissions are taken away. Maps it, covers
// the mapping against the file shrinking, and claims a fresh segment. Null when no
// directory serves or the header belongs to something else. Every call maps anew; close
// each result with closeLinkSegment.
LinkSegment *openLinkSegmentIn(const char *const *directories);

// Maps the link file of the first of `directories` that holds one of our own, read-only, to
// look at it: nothing is created, grown, claimed or written. Covered against the file
// shrinking like any mapping. Null when there is none, it is too short or its header is not
// ours. Close the result with closeLinkSegment.
const LinkSegment *inspectLinkSegmentIn(const char *const *directories);

// Unmaps a segment of openLinkSegmentIn or inspectLinkSegmentIn and closes its file. Null is
// ignored.
void closeLinkSegment(const LinkSegment *segment);

// After a fault turned mappings into zeros (the file was cut), tries at most once a second
// to map the link file at its name over them again: the same file, given its size back, or
// a new one made at the name. Any thread; while no mapping is faulted, one relaxed load and
// nothing else, so the audio thread may call it with every block.
void healLinkMappings(uint64_t nowNs);

// The open file behind a segment of openLinkSegmentIn, -1 for any other address.
int linkSegmentFile(const LinkSegment *segment);

} // namespace audiolink
