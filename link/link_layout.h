// SPDX-License-Identifier: MIT
// Byte layout of the shared link file: four carrier buses of eight stereo slots.
// All fields are little-endian; the offsets are the same on every target.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace audiolink {

inline constexpr uint32_t kLinkMagic = 0x504C4E4B;
inline constexpr uint32_t kLinkVersion = 2;
inline constexpr int kBusCount = 4;
inline constexpr int kSlotCount = 8;
inline constexpr int kSlotFrames = 2048;
inline constexpr uint64_t kFreshnessLimitNs = 160000000;
inline constexpr char kLinkFileName[] = "zembra7_pelorix_link_v1";
// What a bus parameter shows, by bus number minus one.
inline constexpr std::string_view kBusChoices[] = {"Bus 1", "Bus 2", "Bus 3", "Bus 4"};
static_assert(std::size(kBusChoices) == kBusCount);

// Publication numbers run from 1 to 2^32 - 1 and then from 1 again: 0 always means that
// nothing was published, and the counter keeps its 32 bits, as every reader expects. A
// publication's sequence word is twice its number in the same 32 bits.
inline constexpr uint32_t publicationAfter(uint32_t k) { return k == UINT32_MAX ? 1 : k + 1; }
inline constexpr uint32_t publicationBefore(uint32_t k) { return k <= 1 ? UINT32_MAX : k - 1; }
// How many publications lie from `from` to `to` going forward (0 when they are the same).
inline constexpr uint32_t publicationsBetween(uint32_t from, uint32_t to) {
  return to >= from ? to - from : to - from - 1;
}
// The slot that holds publication k (1 or more).
inline constexpr int slotOf(uint32_t k) { return static_cast<int>((k - 1) % kSlotCount); }

struct LinkSlot {
  uint32_t sequence;
  int32_t frameCount;
  uint32_t reserved0;
  uint32_t hasPosition;
  double samplePosition;
  uint64_t timestamp;
  float aux;
  uint32_t reserved1;
  float left[kSlotFrames];
  float right[kSlotFrames];
  uint8_t reserved2[24];
};

struct LinkBus {
  uint32_t publishCount;
  // Process id of the sender that claimed the bus, 0 when none said; readers ignore it.
  uint32_t senderPid;
  // The claim of the sender that publishes on the bus: its token in the high half and, in
  // the low half, the monotonic clock in milliseconds when it last published or claimed;
  // 0 when free. Senders take and renew it by compare-and-swap; readers ignore it.
  uint64_t claim;
  // What the readers of the bus have done, summed over all of them, for status tools:
  // frames delivered, frames a live bus did not have in time (delivered as zeros), jumps
  // forced by drift, and the length of the last read. Readers add to them; senders ignore
  // them.
  uint64_t readFrames;
  uint64_t readZeros;
  uint32_t readJumps;
  uint32_t readLength;
  // Binds senderPid to the claim: a mix of the claim's token and the process id that its
  // holder wrote with it. A process id without its match (written by anything but the
  // holder, or by a sender that predates the field) names no one. Readers ignore it.
  uint32_t holderCheck;
  uint8_t reserved[20];
  LinkSlot slots[kSlotCount];
};

struct LinkSegment {
  uint32_t magic;
  uint32_t version;
  uint8_t reserved[56];
  LinkBus buses[kBusCount];
};

static_assert(offsetof(LinkSlot, frameCount) == 4);
static_assert(offsetof(LinkSlot, hasPosition) == 12);
static_assert(offsetof(LinkSlot, samplePosition) == 16);
static_assert(offsetof(LinkSlot, timestamp) == 24);
static_assert(offsetof(LinkSlot, aux) == 32);
static_assert(offsetof(LinkSlot, left) == 40);
static_assert(offsetof(LinkSlot, right) == 8232);
static_assert(sizeof(LinkSlot) == 16448);
static_assert(offsetof(LinkBus, senderPid) == 4);
static_assert(offsetof(LinkBus, claim) == 8);
static_assert(offsetof(LinkBus, readFrames) == 16);
static_assert(offsetof(LinkBus, readJumps) == 32);
static_assert(offsetof(LinkBus, readLength) == 36);
static_assert(offsetof(LinkBus, holderCheck) == 40);
static_assert(offsetof(LinkBus, slots) == 64);
static_assert(sizeof(LinkBus) == 131648);
static_assert(offsetof(LinkSegment, buses) == 64);
static_assert(sizeof(LinkSegment) == 526656);
static_assert(alignof(LinkSegment) == 8);
// The records are mapped as they lie in the file, which is little-endian.
static_assert(std::endian::native == std::endian::little);

} // namespace audiolink
