// SPDX-License-Identifier: MIT
// The sender side of the link: publishes carrier blocks on a bus. Linked into tools and
// sender plug-ins, never into the vocoder.
#pragma once

#include <cstdint>

#include "link/link_clock.h"
#include "link/link_layout.h"

namespace audiolink {

// One block of stereo carrier audio as a sender hands it over.
struct LinkBlock {
  const float *left = nullptr;
  const float *right = nullptr;
  int frames = 0;
  bool hasPosition = false;    // samplePosition holds the sender's transport position
  double samplePosition = 0.0; // of the block's first frame
  float aux = 0.0f;
};

// Publishes one block of 1 to 2048 frames on bus 1 to 4, stamped now. Returns its
// publication number, or 0 when refused (no segment, no buffers, bus or frames out of range).
// One sender per bus: publication numbers follow the bus's publishCount.
uint32_t publishBlock(LinkSegment *segment, int bus, const LinkBlock &block);

// As publishBlock, with a timestamp chosen by the caller.
uint32_t publishBlockStamped(LinkSegment *segment, int bus, const LinkBlock &block,
                             uint64_t timestampNs);

// Publishes any positive number of frames as consecutive blocks of at most 2048 frames;
// each block's position is the first one's plus the frames before it. Returns the last
// publication number, or 0 when refused.
uint32_t publishFrames(LinkSegment *segment, int bus, const LinkBlock &block);

} // namespace audiolink
