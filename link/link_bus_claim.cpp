// SPDX-License-Identifier: MIT
// Bus claims in the shared claim word. The word changes only by compare-and-swap, so of two
// senders that find a bus free (or its holder silent) at once exactly one gets it, and a
// holder that comes back after losing it finds another token there and stops.
#include "link/link_bus_claim.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "link/link_clock.h"

namespace audiolink {
namespace {

constexpr uint64_t kNsPerMs = 1000000;

std::atomic<uint32_t> claimSerial{0};

// A token for one claim: the process id, the claim's address and a serial of this copy of
// the library, mixed. Every plug-in library in a process carries its own serial, so the
// address tells their claims apart, and the process id those of processes; two live claims
// share a token with a chance of one in four billion.
uint32_t newToken(uint32_t pid, const void *claim) {
  uint64_t x = (static_cast<uint64_t>(pid) << 32) ^ reinterpret_cast<uintptr_t>(claim) ^
               (static_cast<uint64_t>(claimSerial.fetch_add(1, std::memory_order_relaxed)) << 48);
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  const auto token = static_cast<uint32_t>(x);
  return token != 0 ? token : 1;
}

// The mix of a claim's token and its holder's process id that goes beside the id.
uint32_t holderCheckOf(uint32_t token, uint32_t pid) {
  uint64_t x = (static_cast<uint64_t>(token) << 32 | pid) ^ 0x5ca1ab1e0ddba11ull;
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ull;
  x ^= x >> 33;
  return static_cast<uint32_t>(x);
}

uint64_t wordOf(uint32_t token, uint64_t nowNs) {
  return (static_cast<uint64_t>(token) << 32) | static_cast<uint32_t>(nowNs / kNsPerMs);
}
uint32_t tokenOf(uint64_t word) { return static_cast<uint32_t>(word >> 32); }

// Whether the claim in `word` was renewed within the timeout of `nowNs`. The milliseconds
// wrap every 49 days; the difference is taken in the same width.
bool renewedRecently(uint64_t word, uint64_t nowNs) {
  const auto nowMs = static_cast<uint32_t>(nowNs / kNsPerMs);
  const uint32_t age = nowMs - static_cast<uint32_t>(word);
  return age <= kClaimTimeoutNs / kNsPerMs;
}

std::atomic_ref<uint64_t> claimWordOf(const LinkSegment &segment, int bus) {
  return std::atomic_ref<uint64_t>(const_cast<LinkSegment &>(segment).buses[bus - 1].claim);
}
std::atomic_ref<uint32_t> senderPidOf(const LinkSegment &segment, int bus) {
  return std::atomic_ref<uint32_t>(const_cast<LinkSegment &>(segment).buses[bus - 1].senderPid);
}
std::atomic_ref<uint32_t> holderCheckWordOf(const LinkSegment &segment, int bus) {
  return std::atomic_ref<uint32_t>(const_cast<LinkSegment &>(segment).buses[bus - 1].holderCheck);
}

// Writes the holder's process id and its check, unless they are there already: a holder
// puts back what anything else wrote over them with its next renewal.
void nameHolder(const LinkSegment &segment, int bus, uint32_t token, uint32_t pid) {
  std::atomic_ref<uint32_t> pidWord = senderPidOf(segment, bus);
  std::atomic_ref<uint32_t> checkWord = holderCheckWordOf(segment, bus);
  const uint32_t check = holderCheckOf(token, pid);
  if (pidWord.load(std::memory_order_relaxed) == pid &&
      checkWord.load(std::memory_order_relaxed) == check)
    return;
  pidWord.store(pid, std::memory_order_relaxed);
  checkWord.store(check, std::memory_order_release);
}

static_assert(std::atomic_ref<uint64_t>::is_always_lock_free,
              "the claim word is shared between processes");

} // namespace

BusClaim::BusClaim(LinkSegment *segment)
    : segment_(segment), token_(newToken(static_cast<uint32_t>(::getpid()), this)),
      pid_(static_cast<uint32_t>(::getpid())) {}

BusClaim::~BusClaim() { release(); }

ClaimResult BusClaim::claim(int bus) { return claim(bus, monotonicClockNs()); }

ClaimResult BusClaim::claim(int bus, uint64_t nowNs) {
  if (bus != bus_) release();
  if (segment_ == nullptr || bus < 1 || bus > kBusCount) return ClaimResult::Unavailable;
  std::atomic_ref<uint64_t> word = claimWordOf(*segment_, bus);
  uint64_t seen = word.load(std::memory_order_acquire);
  const bool mine = tokenOf(seen) == token_;
  // Another sender holds the bus, or took or renewed it since it was looked at.
  if ((!mine && tokenOf(seen) != 0 && renewedRecently(seen, nowNs)) ||
      !word.compare_exchange_strong(seen, wordOf(token_, nowNs), std::memory_order_acq_rel)) {
    bus_ = 0;
    return ClaimResult::InUse;
  }
  nameHolder(*segment_, bus, token_, pid_);
  bus_ = bus;
  return ClaimResult::Claimed;
}

void BusClaim::release() {
  if (bus_ == 0) return;
  std::atomic_ref<uint64_t> word = claimWordOf(*segment_, bus_);
  uint64_t seen = word.load(std::memory_order_acquire);
  if (tokenOf(seen) == token_ && word.compare_exchange_strong(seen, 0, std::memory_order_acq_rel)) {
    uint32_t mine = pid_;
    senderPidOf(*segment_, bus_).compare_exchange_strong(mine, 0, std::memory_order_relaxed);
  }
  bus_ = 0;
}

uint32_t BusClaim::holderOf(const LinkSegment *segment, int bus) {
  if (segment == nullptr || bus < 1 || bus > kBusCount) return 0;
  const uint32_t token = tokenOf(claimWordOf(*segment, bus).load(std::memory_order_acquire));
  const uint32_t check = holderCheckWordOf(*segment, bus).load(std::memory_order_acquire);
  const uint32_t pid = senderPidOf(*segment, bus).load(std::memory_order_relaxed);
  return token != 0 && check == holderCheckOf(token, pid) ? pid : 0;
}

bool BusClaim::heldAt(const LinkSegment *segment, int bus, uint64_t nowNs) {
  if (segment == nullptr || bus < 1 || bus > kBusCount) return false;
  const uint64_t word = claimWordOf(*segment, bus).load(std::memory_order_acquire);
  return tokenOf(word) != 0 && renewedRecently(word, nowNs);
}

} // namespace audiolink
