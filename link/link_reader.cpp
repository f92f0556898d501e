// SPDX-License-Identifier: MIT
// Carrier reader: a bus's publications read as one stream of frames, each slot copied with
// its sequence checked before and after. Everything here runs on the audio thread: no
// allocation, no lock, and no system call other than the monotonic clock.
#include "link/link_reader.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "link/link_clock.h"
#include "link/link_segment.h"

namespace audiolink {
namespace {

// How far back a new place in the stream may lie: two slots stay between it and the one the
// sender overwrites next.
constexpr uint32_t kDeepestStart = kSlotCount - 3;

// The segment is written by other processes while we read it: every word is loaded
// atomically, the sequence words with acquire order and the rest relaxed.
template <typename T> T loadAcquire(T &word) {
  return std::atomic_ref<T>(word).load(std::memory_order_acquire);
}
template <typename T> T loadRelaxed(T &word) {
  return std::atomic_ref<T>(word).load(std::memory_order_relaxed);
}

// Copies a run of samples that the sender may be rewriting meanwhile (the sequence check
// after the copy tells), with plain loads except under the thread sanitizer, which would
// report the race the sequence word resolves.
void copySamples(const float *source, float *destination, int count) {
#if defined(__SANITIZE_THREAD__)
  for (int i = 0; i < count; ++i) destination[i] = loadRelaxed(const_cast<float &>(source[i]));
#else
  std::memcpy(destination, source, sizeof(float) * static_cast<size_t>(count));
#endif
}

} // namespace

bool allFinite(const float *samples, int count) {
  // A sample is finite when its exponent is not all ones: the largest magnitude, as bits,
  // tells for the whole run (a reduction the compiler runs on vectors).
  uint32_t largest = 0;
  for (int i = 0; i < count; ++i)
    largest = std::max(largest, std::bit_cast<uint32_t>(samples[i]) & 0x7FFFFFFFu);
  return largest < 0x7F800000u;
}

void zeroNonFinite(float *samples, int count) {
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(samples[i])) samples[i] = 0.0f;
}

namespace {

void silence(float *left, float *right, int from, int to) {
  std::fill(left + from, left + to, 0.0f);
  std::fill(right + from, right + to, 0.0f);
}

} // namespace

// One bus as one read sees it: the newest publication and the checks on each slot.
struct LinkReader::Bus {
  LinkBus &bus;
  uint64_t now;
  uint32_t newest;

  LinkSlot &slot(uint32_t k) const { return bus.slots[(k - 1) % kSlotCount]; }

  // Frames of publication k while its slot holds it and it is fresh; 0 otherwise.
  int framesOf(uint32_t k) const {
    if (k == 0 || k > newest || newest - k >= kSlotCount) return 0;
    LinkSlot &s = slot(k);
    if (loadAcquire(s.sequence) != 2 * k) return 0;
    const int32_t frames = loadRelaxed(s.frameCount);
    if (frames < 1 || frames > kSlotFrames) return 0;
    const uint64_t timestamp = loadRelaxed(s.timestamp);
    if (timestamp > now || now - timestamp > kFreshnessLimitNs) return 0;
    return frames;
  }

  // Copies `count` frames of publication k from `offset`; false when the sender rewrote the
  // slot meanwhile, and the copy must be dropped.
  bool copy(uint32_t k, int offset, int count, float *left, float *right) const {
    LinkSlot &s = slot(k);
    copySamples(s.left + offset, left, count);
    copySamples(s.right + offset, right, count);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (loadAcquire(s.sequence) != 2 * k) return false;
    // A NaN or infinity from the sender becomes 0, so one bad sample cannot poison the
    // filters that the carrier feeds: one check for the run, a repair only when it fails.
    if (!allFinite(left, count)) zeroNonFinite(left, count);
    if (!allFinite(right, count)) zeroNonFinite(right, count);
    return true;
  }

  // Frames from (k, offset) to the newest frame, up to the first slot that cannot be read.
  int64_t available(uint32_t k, int offset) const {
    int64_t frames = -offset;
    for (; k <= newest; ++k) {
      const int f = framesOf(k);
      if (f == 0) break;
      frames += f;
    }
    return std::max<int64_t>(frames, 0);
  }

  // The place `frames` behind the end of the stream, or as far back as the slots allow.
  void behindNewest(int64_t frames, uint32_t &k, int32_t &offset) const {
    k = newest;
    int64_t gathered = framesOf(newest);
    while (gathered < frames && newest - k < kDeepestStart && framesOf(k - 1) > 0) {
      --k;
      gathered += framesOf(k);
    }
    offset = static_cast<int32_t>(std::max<int64_t>(gathered - frames, 0));
  }

  // The place of the frame the sender published for `position`, newest publication first.
  bool at(double position, uint32_t &k, int32_t &offset) const {
    for (uint32_t back = 0; back <= kDeepestStart && back < newest; ++back) {
      const uint32_t candidate = newest - back;
      const int frames = framesOf(candidate);
      if (frames == 0) continue;
      LinkSlot &s = slot(candidate);
      if (loadRelaxed(s.hasPosition) == 0) continue;
      const double into = std::round(position - loadRelaxed(s.samplePosition));
      // Written so that a position that is not a number (from a foreign sender) fails too.
      if (!(into >= 0.0 && into < frames) || loadAcquire(s.sequence) != 2 * candidate) continue;
      k = candidate;
      offset = static_cast<int32_t>(into);
      return true;
    }
    return false;
  }
};

void LinkReader::reset() {
  synced_ = false;
  publication_ = 0;
  offset_ = 0;
  lastCount_ = 0;
  busIndex_ = -1;
  largestHostBlock_ = 0;
}

void LinkReader::beginHostBlock(int frames) {
  largestHostBlock_ = std::max(largestHostBlock_, frames);
}

int LinkReader::margin(int frames, int newestFrames) const {
  return std::max(
      {frames, static_cast<int>(blockHint_), static_cast<int>(largestHostBlock_), newestFrames});
}

bool LinkReader::read(int bus, float *left, float *right, int frames,
                      const ReadTransport &transport) {
  return readAt(monotonicClockNs(), bus, left, right, frames, transport);
}

bool LinkReader::readAt(uint64_t nowNs, int bus, float *left, float *right, int frames,
                        const ReadTransport &transport) {
  if (left == nullptr || right == nullptr || frames < 1) return false;
  const int32_t b = std::clamp(bus, 1, kBusCount) - 1;
  if (b != busIndex_) {
    busIndex_ = b;
    synced_ = false;
  }
  if (segment == nullptr) {
    state_ = BusState::NoLink;
    newestBlockFrames_ = 0;
    silence(left, right, 0, frames);
    return false;
  }
  // A file cut while mapped reads as zeros until it can be mapped again.
  healLinkMappings(nowNs);
  const ReaderCounters before = counters_;
  const bool delivered = readSegment(nowNs, left, right, frames, transport);
  if (delivered) {
    state_ = BusState::Live;
  } else {
    const uint32_t published =
        std::atomic_ref(segment->buses[busIndex_].publishCount).load(std::memory_order_relaxed);
    state_ = published == 0 ? BusState::Empty : BusState::Stale;
    silence(left, right, 0, frames);
  }
  publishCounters(segment->buses[busIndex_], before, frames);
  return delivered;
}

void LinkReader::publishCounters(LinkBus &bus, const ReaderCounters &before, int frames) const {
  const auto add = [](auto &word, auto amount) {
    if (amount != 0) std::atomic_ref(word).fetch_add(amount, std::memory_order_relaxed);
  };
  add(bus.readFrames, counters_.framesDelivered - before.framesDelivered);
  add(bus.readZeros, counters_.zerosInserted - before.zerosInserted);
  add(bus.readJumps, static_cast<uint32_t>(counters_.jumps - before.jumps));
  std::atomic_ref(bus.readLength).store(static_cast<uint32_t>(frames), std::memory_order_relaxed);
}

bool LinkReader::readSegment(uint64_t nowNs, float *left, float *right, int frames,
                             const ReadTransport &transport) {
  LinkBus &target = segment->buses[busIndex_];
  const Bus bus{target, nowNs, loadAcquire(target.publishCount)};
  const bool published = bus.newest != lastCount_;
  lastCount_ = bus.newest;
  const int newestFrames = bus.framesOf(bus.newest);
  newestBlockFrames_ = newestFrames;
  if (newestFrames == 0) {
    // Nothing published, or the newest block is stale: the carrier is gone.
    synced_ = false;
    return false;
  }
  const int wanted = margin(frames, newestFrames);

  // Whether the place kept from the last read still lies in the stream: a count that went
  // back means the sender started over; a place about to be overwritten must move on.
  bool jump = false;
  if (synced_ &&
      (publication_ > bus.newest + 1 || (publication_ == bus.newest + 1 && offset_ != 0)))
    synced_ = false;
  int64_t ahead = 0;
  if (synced_) {
    ahead = bus.available(publication_, offset_);
    const bool aboutToBeOverwritten =
        publication_ <= bus.newest && bus.newest - publication_ >= kSlotCount - 1;
    const int64_t mostAhead = static_cast<int64_t>(frames) + 2 * static_cast<int64_t>(wanted) +
                              static_cast<int64_t>(newestFrames);
    if (ahead < frames && !aboutToBeOverwritten) {
      if (ahead == 0 && !published) {
        // The sender stopped: its newest block again, until it goes stale.
        const int m = std::min(newestFrames, frames);
        if (!bus.copy(bus.newest, 0, m, left, right)) return false;
        silence(left, right, m, frames);
        counters_.framesDelivered += static_cast<uint64_t>(m);
        return true;
      }
      // Too little ahead: the sender's clock is slower, so step back to the margin.
      jump = ahead > 0;
      if (!jump) synced_ = false;
    } else {
      // Too much ahead, or about to lose the place: the sender's clock is faster.
      jump = aboutToBeOverwritten || ahead > mostAhead;
    }
  }

  if (!synced_) {
    // A new place: the read's own position when the sender published it, else the margin.
    bool placed = false;
    if (transport.timeInfoValid && transport.playing)
      placed = bus.at(transport.samplePosition, publication_, offset_) &&
               bus.available(publication_, offset_) >= wanted;
    if (!placed) bus.behindNewest(wanted, publication_, offset_);
    synced_ = true;
  }

  // A jump fades out the old stream's next frames while the new place fades in.
  int fade = 0;
  if (jump) {
    fade = static_cast<int>(std::min<int64_t>({ahead, frames, kJumpFadeFrames}));
    fade = deliver(bus, fadeLeft_.data(), fadeRight_.data(), fade);
    bus.behindNewest(static_cast<int64_t>(wanted) + newestFrames, publication_, offset_);
    ++counters_.jumps;
  }

  int copied = deliver(bus, left, right, frames);
  if (copied == 0 && !jump) {
    // The place kept lies on a slot that cannot be read: start again from the margin.
    bus.behindNewest(wanted, publication_, offset_);
    synced_ = true;
    copied = deliver(bus, left, right, frames);
  }
  if (copied == 0) {
    synced_ = false;
    return false;
  }
  silence(left, right, copied, frames);
  counters_.framesDelivered += static_cast<uint64_t>(copied);
  counters_.zerosInserted += static_cast<uint64_t>(frames - copied);
  for (int i = 0; i < std::min(fade, copied); ++i) {
    const float in = static_cast<float>(i + 1) / static_cast<float>(fade + 1);
    left[i] = fadeLeft_[static_cast<size_t>(i)] * (1.0f - in) + left[i] * in;
    right[i] = fadeRight_[static_cast<size_t>(i)] * (1.0f - in) + right[i] * in;
  }
  return true;
}

int LinkReader::deliver(const Bus &bus, float *left, float *right, int frames) {
  int copied = 0;
  while (copied < frames) {
    const int inSlot = bus.framesOf(publication_);
    if (inSlot == 0) break;
    const int count = std::min(inSlot - offset_, frames - copied);
    if (!bus.copy(publication_, offset_, count, left + copied, right + copied)) {
      // Rewritten under the copy: the place is lost, the next read finds a new one.
      synced_ = false;
      break;
    }
    copied += count;
    offset_ += count;
    if (offset_ == inSlot) {
      ++publication_;
      offset_ = 0;
    }
  }
  return copied;
}

} // namespace audiolink
