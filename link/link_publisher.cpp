// SPDX-License-Identifier: MIT
// Publishing a block: mark the slot as being written, write it, then release the
// publication to readers through the slot's sequence word and the bus's publishCount.
#include "link/link_publisher.h"

#include <algorithm>
#include <atomic>

namespace audiolink {
namespace {

// Checks a block, then copies it into the slot chosen by the next publication number. The public
// functions differ in who supplies the timestamp and in whether long input is split, and all of
// them end in publishChecked. Other processes may read the segment meanwhile, so shared words are
// written through atomic references.
template <typename T> void storeRelaxed(T &word, T value) {
  std::atomic_ref<T>(word).store(value, std::memory_order_relaxed);
}

void storeSamples(float *slotSamples, const float *samples, int frames) {
  for (int i = 0; i < frames; ++i) storeRelaxed(slotSamples[i], samples[i]);
}

// publishChecked relies on these bounds and checks nothing again: bus - 1 indexes the buses, and
// frames the slot's sample arrays.
bool acceptable(const LinkSegment *segment, int bus, const LinkBlock &block, int maxFrames) {
  return segment != nullptr && bus >= 1 && bus <= kBusCount && block.left != nullptr &&
         block.right != nullptr && block.frames >= 1 && block.frames <= maxFrames;
}

uint32_t publishChecked(LinkSegment &segment, int bus, const LinkBlock &block,
                        uint64_t timestampNs) {
  LinkBus &target = segment.buses[bus - 1];
  std::atomic_ref<uint32_t> publishCount(target.publishCount);
  // A relaxed load is enough because the bus's one sender alone moves this count.
  const uint32_t k = publicationAfter(publishCount.load(std::memory_order_relaxed));
  LinkSlot &slot = target.slots[slotOf(k)];
  std::atomic_ref<uint32_t> sequence(slot.sequence);

  // An odd sequence matches no publication a reader looks for; the fence keeps it ahead of
  // every field written below.
  sequence.store(2 * k - 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);

  storeRelaxed(slot.frameCount, static_cast<int32_t>(block.frames));
  storeRelaxed(slot.hasPosition, block.hasPosition ? 1u : 0u);
  storeRelaxed(slot.samplePosition, block.hasPosition ? block.samplePosition : 0.0);
  storeRelaxed(slot.timestamp, timestampNs);
  storeRelaxed(slot.aux, block.aux);
  storeSamples(slot.left, block.left, block.frames);
  storeSamples(slot.right, block.right, block.frames);

  // For k = 5 the sequence goes from 9 to 10, and a reader accepts only 10, before and after its
  // copy.
  sequence.store(2 * k, std::memory_order_release);
  // Stored last, so a reader that acquires k finds its slot already complete.
  publishCount.store(k, std::memory_order_release);
  return k;
}

} // namespace

uint32_t publishBlockStamped(LinkSegment *segment, int bus, const LinkBlock &block,
                             uint64_t timestampNs) {
  if (!acceptable(segment, bus, block, kSlotFrames)) return 0;
  return publishChecked(*segment, bus, block, timestampNs);
}

uint32_t publishBlock(LinkSegment *segment, int bus, const LinkBlock &block) {
  return publishBlockStamped(segment, bus, block, monotonicClockNs());
}

uint32_t publishFrames(LinkSegment *segment, int bus, const LinkBlock &block) {
  if (!acceptable(segment, bus, block, INT32_MAX)) return 0;
  uint32_t last = 0;
  // With 2048-frame slots, 5000 frames go out as 2048, 2048 and 904. The 64-bit counter cannot
  // overflow when frames is near INT32_MAX.
  for (int64_t done = 0; done < block.frames; done += kSlotFrames) {
    LinkBlock piece = block;
    piece.left = block.left + done;
    piece.right = block.right + done;
    piece.frames = static_cast<int>(std::min<int64_t>(block.frames - done, kSlotFrames));
    piece.samplePosition = block.samplePosition + static_cast<double>(done);
    last = publishChecked(*segment, bus, piece, monotonicClockNs());
  }
  return last;
}

} // namespace audiolink
