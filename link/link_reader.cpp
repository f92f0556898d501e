// SPDX-License-Identifier: MIT
// Carrier reader: one sequence-checked copy of a published block per host block.
// Everything here runs on the audio thread: no allocation, no lock, and no system call
// other than the monotonic clock.
#include "link/link_reader.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace audiolink {
namespace {

constexpr uint32_t kMaxCandidates = kSlotCount;

uint64_t monotonicNowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// The segment is written by other processes while we read it: every word is loaded
// atomically, the sequence words with acquire order and the rest relaxed.
template <typename T> T loadAcquire(T &word) {
  return std::atomic_ref<T>(word).load(std::memory_order_acquire);
}
template <typename T> T loadRelaxed(T &word) {
  return std::atomic_ref<T>(word).load(std::memory_order_relaxed);
}

LinkSlot &slotOf(LinkBus &bus, uint32_t publication) {
  return bus.slots[(publication - 1) % kSlotCount];
}

// Copies samples word by word. A NaN or infinity from the sender becomes 0, so one bad
// sample cannot poison the filters that the carrier feeds.
void copyFinite(float *source, float *destination, int count) {
  for (int i = 0; i < count; ++i) {
    const float sample = loadRelaxed(source[i]);
    destination[i] = std::isfinite(sample) ? sample : 0.0f;
  }
}

struct Candidate {
  LinkBus &bus;
  uint64_t now;
  int limit;
  float *left;
  float *right;

  // Checks publication k whose sequence word read q, and copies it into the caller's
  // buffers. Returns the number of frames copied, or 0 when the slot is unusable or was
  // rewritten during the copy.
  int copy(uint32_t k, uint32_t q) const {
    LinkSlot &slot = slotOf(bus, k);
    const int32_t frameCount = loadRelaxed(slot.frameCount);
    if (frameCount < 1 || frameCount > kSlotFrames) return 0;
    const uint64_t timestamp = loadRelaxed(slot.timestamp);
    if (timestamp > now || now - timestamp > kFreshnessLimitNs) return 0;
    const int m = std::min<int>(frameCount, limit);
    copyFinite(slot.left, left, m);
    copyFinite(slot.right, right, m);
    std::atomic_thread_fence(std::memory_order_acquire);
    return loadAcquire(slot.sequence) == q ? m : 0;
  }

  // Sequence check and copy of publication k; the frame count copied, 0 on failure.
  int take(uint32_t k) const {
    const uint32_t q = loadAcquire(slotOf(bus, k).sequence);
    return q == 2 * k ? copy(k, q) : 0;
  }
};

} // namespace

void LinkReader::reset() {
  hasRead = false;
  lastTimeInfoValid = false;
  lastPlaying = false;
  lastPosition = 0.0;
  lastPublication = 0;
  busIndex = -1;
}

bool LinkReader::read(int bus, float *left, float *right, int frames, bool timeInfoValid,
                      bool playing, double samplePosition) {
  return readAt(monotonicNowNs(), bus, left, right, frames, timeInfoValid, playing, samplePosition);
}

bool LinkReader::readAt(uint64_t nowNs, int bus, float *left, float *right, int frames,
                        bool timeInfoValid, bool playing, double samplePosition) {
  if (left == nullptr || right == nullptr || frames < 1) return false;

  const int32_t b = std::clamp(bus, 1, kBusCount) - 1;
  if (b != busIndex) {
    busIndex = b;
    lastPublication = 0;
    hasRead = false;
  }

  if (segment == nullptr) {
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    return false;
  }

  const Candidate candidate{segment->buses[b], nowNs, std::min(frames, kSlotFrames), left, right};
  uint32_t taken = 0;
  int copied = 0;

  // Transport-aligned pick: both transports play and the host position moved, so take the
  // block the sender published for the position of the previous read.
  if (hasRead && lastTimeInfoValid && lastPlaying && timeInfoValid && playing &&
      std::fabs(samplePosition - lastPosition) > 0.5) {
    const uint32_t n = loadAcquire(candidate.bus.publishCount);
    for (uint32_t i = 0; i < std::min(n, kMaxCandidates) && copied == 0; ++i) {
      const uint32_t k = n - i;
      LinkSlot &slot = slotOf(candidate.bus, k);
      const uint32_t q = loadAcquire(slot.sequence);
      if (q != 2 * k) continue;
      if (loadRelaxed(slot.hasPosition) == 0 ||
          std::fabs(loadRelaxed(slot.samplePosition) - lastPosition) > 0.5)
        continue;
      if (loadAcquire(slot.sequence) != q) continue;
      copied = candidate.copy(k, q);
      taken = k;
    }
  }

  // Ordered pick: the next publication while at most three behind, else newest first.
  if (copied == 0) {
    const uint32_t n = loadAcquire(candidate.bus.publishCount);
    const int64_t behind = static_cast<int64_t>(n) - static_cast<int64_t>(lastPublication);
    if (lastPublication != 0 && behind >= 1 && behind <= 3) {
      taken = lastPublication + 1;
      copied = candidate.take(taken);
    }
    for (uint32_t i = 0; i < std::min(n, kMaxCandidates) && copied == 0; ++i) {
      taken = n - i;
      copied = candidate.take(taken);
    }
  }

  hasRead = true;
  lastTimeInfoValid = timeInfoValid;
  lastPlaying = playing;
  lastPosition = samplePosition;
  if (copied == 0) {
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    return false;
  }
  lastPublication = taken;
  std::fill(left + copied, left + frames, 0.0f);
  std::fill(right + copied, right + frames, 0.0f);
  return true;
}

} // namespace audiolink
