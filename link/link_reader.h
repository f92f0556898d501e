// SPDX-License-Identifier: MIT
// The per-instance carrier reader: follows a bus as one stream of frames, whatever the
// block sizes of the sender and of the reader's host.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "link/link_layout.h"

namespace audiolink {

// Maps the process-wide link file in the first of the link places that serves (link_place.h:
// /dev/shm, /tmp, the user's private runtime folder; created and claimed when needed) and
// takes a hold on it: one mapping per process, returned again while it is held;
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

// Whether every one of `count` samples is finite, by one probe over them all.
bool allFinite(const float *samples, int count);
// Sets every sample that is not finite to 0.
void zeroNonFinite(float *samples, int count);

// The host transport as a read sees it.
struct ReadTransport {
  bool timeInfoValid = false;
  bool playing = false;
  double samplePosition = 0.0; // of the read's first frame
};

// What a reader has done since it was made.
struct ReaderCounters {
  uint64_t framesDelivered = 0; // carrier frames copied from the bus
  uint64_t zerosInserted = 0;   // frames a live bus did not have in time, delivered as zeros
  uint64_t jumps = 0;           // crossfaded moves of the read position forced by drift
};

// What the last read found on its bus.
enum class BusState : int {
  NoLink, // no link file could be mapped
  Empty,  // nothing published on the bus
  Stale,  // the newest block is older than the freshness limit: the sender stopped
  Live    // carrier delivered
};

// Frames over which a jump of the read position crossfades, about 3 ms at 44.1 kHz.
inline constexpr int kJumpFadeFrames = 128;

// Every published frame of a bus is one frame of a stream, in publication order; the reader
// keeps its own position in it and fills each read from whatever slots hold those frames.
// Where it starts: with both transports playing, at the frames the sender published for the
// read's own position when they are there (no delay); else a margin behind the newest frame,
// the largest block either side uses, so that a sender that publishes after the reader in a
// host cycle is heard one cycle late, always the same. A sender on another clock drifts
// against it: when the margin runs out or grows too large, the position jumps back to the
// margin with a short crossfade. When the sender stops, the newest block is delivered again
// until it is older than the freshness limit, as before.
class LinkReader {
public:
  explicit LinkReader(LinkSegment *linkSegment) : segment(linkSegment) {}

  // Back to the start state: the next read finds its place in the stream anew. The segment,
  // the block hint and the counters are kept.
  void reset();

  // The largest block the host announced; the reader keeps at least that much margin.
  void expectBlocks(int frames) { blockHint_ = frames > 0 ? frames : 0; }
  // The frames of the host call the next reads belong to (render reads a long call in
  // pieces); it widens the margin like the hint.
  void beginHostBlock(int frames);

  // Audio thread: delivers `frames` samples into both buffers (zeros where nothing was
  // read); true when carrier frames were delivered. Allocates nothing.
  bool read(int bus, float *left, float *right, int frames, const ReadTransport &transport);

  // As read, at the given monotonic clock reading in nanoseconds instead of the clock's.
  bool readAt(uint64_t nowNs, int bus, float *left, float *right, int frames,
              const ReadTransport &transport);

  const ReaderCounters &counters() const { return counters_; }
  // What the last read found; NoLink before the first.
  BusState lastState() const { return state_; }
  // Frames in the newest block on the bus at the last read, as its sender published it; 0
  // when there was none, or it was stale.
  int32_t newestBlockFrames() const { return newestBlockFrames_; }
  // The bus read last (0 to 3; -1 = none yet).
  int32_t busIndex() const { return busIndex_; }
  // Whether the reader holds a place in its bus's stream.
  bool following() const { return synced_; }
  // Publication number the next frame will come from (0 while not following).
  uint32_t nextPublication() const { return synced_ ? publication_ : 0; }

  LinkSegment *segment;

private:
  struct Bus;

  bool readSegment(uint64_t nowNs, float *left, float *right, int frames,
                   const ReadTransport &transport);
  // Copies up to `frames` frames of the stream from the reader's place and moves the place
  // past them; the frames copied.
  int deliver(const Bus &bus, float *left, float *right, int frames);
  int margin(int frames, int newestFrames) const;
  // Adds what the last read did to the bus's shared reader counters, for status tools.
  void publishCounters(LinkBus &bus, const ReaderCounters &before, int frames) const;

  int32_t busIndex_ = -1;
  BusState state_ = BusState::NoLink;
  int32_t newestBlockFrames_ = 0;
  bool synced_ = false;
  uint32_t publication_ = 0; // the next frame is frame offset_ of this publication
  int32_t offset_ = 0;
  uint32_t lastCount_ = 0; // publishCount at the previous read
  int32_t blockHint_ = 0;
  int32_t largestHostBlock_ = 0;
  ReaderCounters counters_;
  // The old stream's frames that a jump fades out; fixed storage, nothing allocated.
  std::array<float, kJumpFadeFrames> fadeLeft_{};
  std::array<float, kJumpFadeFrames> fadeRight_{};
};

} // namespace audiolink
