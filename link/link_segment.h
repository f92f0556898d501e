// SPDX-License-Identifier: MIT
// Opening and claiming the link file in a given list of directories.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "link/link_layout.h"

namespace audiolink {

// What a directory's link file was found to be.
enum class LinkFileVerdict {
  Usable,      // a file of ours (or, when opening, one made or found fresh)
  Missing,     // nothing at the name
  CannotOpen,  // it cannot be opened (`error` says why)
  NotRegular,  // a symlink, a directory, a FIFO or a device
  OtherOwner,  // another user's file (`owner`)
  SecondName,  // one of our files with more than one name
  OtherFormat, // another program's file or another version of the format
  NotSetUp,    // a file of ours not yet grown or claimed (looking only)
  NoRoom,      // its space cannot be reserved on its file system (`error`)
};

struct LinkFileCheck {
  LinkFileVerdict verdict = LinkFileVerdict::Missing;
  int error = 0;   // errno of a failed open or reservation
  uid_t owner = 0; // of another user's file
};

// Opens (creating when missing) the link file in the first of `directories` (a
// null-terminated list) that holds or accepts a usable file: a regular file owned by this
// process's effective user, with no other name (one link), whose segment space can be
// reserved on its file system, whose header is fresh or ours. A file found there is checked
// before anything about it changes: only then are group and other permissions taken away
// and its space reserved; a file this call made and cannot use is removed again. Maps it,
// covers the mapping against the file shrinking, and claims a fresh segment. Null when no
// directory serves or the header belongs to something else. Every call maps anew; close
// each result with closeLinkSegment.
LinkSegment *openLinkSegmentIn(const char *const *directories);

// Maps the link file of the first of `directories` that holds one of our own, read-only, to
// look at it: nothing is created, grown, claimed or written. Covered against the file
// shrinking like any mapping. Null when there is none, it is too short or its header is not
// ours. With `checks` (one per directory), says what each directory tried held.
// Close the result with closeLinkSegment.
const LinkSegment *inspectLinkSegmentIn(const char *const *directories,
                                        LinkFileCheck *checks = nullptr);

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
