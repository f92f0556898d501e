// SPDX-License-Identifier: MIT
// The per-instance carrier reader: one sequence-checked block copy per host block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/link_layout.h"

namespace audiolink {

// Maps the process-wide link file in /dev/shm, else /tmp (created and claimed when
// needed) and takes a hold on it: one mapping per process, returned again while it is held;
// null when there is none. Host threads only.
LinkSegment *openLinkSegment();

// Gives up a hold of openLinkSegment; the last one unmaps the segment, so a library that is
// loaded and unloaded again and again leaves no mapping behind. Null is ignored.
void releaseLinkSegment(LinkSegment *segment);

// A hold on the process-wide segment for the lifetime of a plug-in instance.
class LinkSegmentHold {
public:
  LinkSegmentHold() : segment(openLinkSegment()) {}
  // Holds nothing: for instances given a segment of their own.
  explicit LinkSegmentHold(std::nullptr_t) : segment(nullptr) {}
  ~LinkSegmentHold() { releaseLinkSegment(segment); }
  LinkSegmentHold(const LinkSegmentHold &) = delete;
  LinkSegmentHold &operator=(const LinkSegmentHold &) = delete;

  LinkSegment *const segment;
};

class LinkReader {
public:
  explicit LinkReader(LinkSegment *linkSegment) : segment(linkSegment) {}

  // Back to the start state (nothing read yet); the segment is kept.
  void reset();

  // Audio thread: delivers `frames` samples into both buffers (zeros where nothing was
  // read); true when carrier frames were delivered. Allocates nothing.
  bool read(int bus, float *left, float *right, int frames, bool timeInfoValid, bool playing,
            double samplePosition);

  // As read, at the given monotonic clock reading in nanoseconds instead of the clock's.
  bool readAt(uint64_t nowNs, int bus, float *left, float *right, int frames, bool timeInfoValid,
              bool playing, double samplePosition);

  LinkSegment *segment;
  bool hasRead = false;
  bool lastTimeInfoValid = false;
  bool lastPlaying = false;
  double lastPosition = 0.0;
  uint32_t lastPublication = 0;
  int32_t busIndex = -1;
};

} // namespace audiolink
