// SPDX-License-Identifier: MIT
#include "link_status.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <string>

#include "link/link_bus_claim.h"
#include "link/link_place.h"
#include "link/link_publisher.h"
#include "link/link_segment.h"

namespace info {
namespace {

// Prints the state of the shared link file as text. printLinkStatus checks the candidate places,
// reports those refused before the usable one, then takes each bus through printHolder and
// printPublications, and closes the segment on both ways out. Words in the segment that other
// processes may be changing are read through load, with acquire order; its const_cast is there
// because atomic_ref is given a non-const type, and nothing is stored through it. Each word is
// read separately, so the figures are not one consistent snapshot.
template <typename T> T load(const T &word) {
  return std::atomic_ref<T>(const_cast<T &>(word)).load(std::memory_order_acquire);
}

// Whether a process of this id runs (one of another user's counts as running).
bool processRuns(uint32_t pid) {
  // Signal 0 only tests whether the process can be signalled. Id 0 must be ruled out first, since
  // kill would take it as the caller's own process group and succeed.
  return pid != 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

void printHolder(std::FILE *out, const audiolink::LinkSegment &segment, int bus, uint64_t now) {
  const uint32_t pid = audiolink::BusClaim::holderOf(&segment, bus);
  const bool held = audiolink::BusClaim::heldAt(&segment, bus, now);
  // The id and the claim are looked up separately, so "none" needs both to be missing. An id whose
  // claim has lapsed is still printed, with the bus reported as free.
  if (pid == 0 && !held) {
    std::fprintf(out, "  sender      none\n");
    return;
  }
  std::fprintf(out, "  sender      process %" PRIu32 ", %s; %s\n", pid,
               processRuns(pid) ? "running" : "gone",
               held ? "claim renewed within the last 150 ms" : "claim lapsed, the bus is free");
}

void printPublications(std::FILE *out, const audiolink::LinkBus &bus, uint64_t now) {
  const uint32_t count = load(bus.publishCount);
  if (count == 0) {
    std::fprintf(out, "  published   nothing\n");
    return;
  }
  // Publications count from 1, so number k lies in slot (k - 1) modulo the slot count; with 8
  // slots, the tenth would be in slot 1.
  const audiolink::LinkSlot &newest = bus.slots[(count - 1) % audiolink::kSlotCount];
  const uint64_t stamp = load(newest.timestamp);
  std::fprintf(out, "  published   %" PRIu32 " blocks; the newest ", count);
  if (load(newest.hasPosition) != 0)
    std::fprintf(out, "at position %.0f, ", load(newest.samplePosition));
  // The clock was read before the stamp, so a block published in between can be newer than now.
  // Subtracting then would wrap the unsigned difference to a huge age.
  if (stamp <= now)
    std::fprintf(out, "%.1f ms old\n", static_cast<double>(now - stamp) / 1e6);
  else
    std::fprintf(out, "stamped in the future\n");
  int smallest = audiolink::kSlotFrames;
  int largest = 0;
  // Visits only publications whose slots have not been reused: with 8 slots and a count of 10, k
  // would run from 3 to 10. With no more publications than slots it starts at 1, which also keeps
  // the subtraction from wrapping.
  for (uint32_t k = count > audiolink::kSlotCount ? count - audiolink::kSlotCount + 1 : 1;
       k <= count; ++k) {
    const int frames = load(bus.slots[(k - 1) % audiolink::kSlotCount].frameCount);
    smallest = std::min(smallest, frames);
    largest = std::max(largest, frames);
  }
  if (smallest == largest)
    std::fprintf(out, "  blocks      %d frames\n", largest);
  else
    std::fprintf(out, "  blocks      %d to %d frames\n", smallest, largest);
}

std::string describe(const audiolink::LinkFileCheck &check) {
  using audiolink::LinkFileVerdict;
  switch (check.verdict) {
  case LinkFileVerdict::Usable:
    return "in use";
  case LinkFileVerdict::Missing:
    return "none there";
  case LinkFileVerdict::CannotOpen:
    return std::string("cannot be opened: ") + std::strerror(check.error);
  case LinkFileVerdict::NotRegular:
    return "not a regular file (a symlink, a folder or a device)";
  case LinkFileVerdict::OtherOwner:
    return "belongs to another user (uid " + std::to_string(check.owner) + ")";
  case LinkFileVerdict::SecondName:
    return "has another name too (a hard link)";
  case LinkFileVerdict::OtherFormat:
    return "holds another program's data or another version";
  case LinkFileVerdict::NotSetUp:
    return "not set up yet (short, or never claimed)";
  case LinkFileVerdict::NoRoom:
    return std::string("no room: ") + std::strerror(check.error);
  }
  // Reached only by a value outside the verdicts listed above, which each return their own text.
  return "";
}

} // namespace

int printLinkStatus(std::FILE *out, std::FILE *err) {
  audiolink::LinkPlaces places;
  audiolink::linkPlaces(places);
  audiolink::LinkFileCheck checks[audiolink::kMaxLinkPlaces];
  // Fills checks in step with places.directories, so one index serves both below; a null pointer
  // ends the list of directories.
  const audiolink::LinkSegment *segment =
      audiolink::inspectLinkSegmentIn(places.directories, checks);
  // The user's runtime directory is a place only while it is private.
  const bool runtimeListed = places.runtime[0] == '\0' || places.directories[2] != nullptr;
  const auto linkFile = [](const char *directory) {
    std::string path = directory;
    path += '/';
    path += audiolink::kLinkFileName;
    return path;
  };
  int used = 0;
  while (places.directories[used] != nullptr &&
         checks[used].verdict != audiolink::LinkFileVerdict::Usable)
    ++used;
  // When no place is usable, the search stops at the terminating null, so used must not be taken
  // as a valid place before this test.
  if (segment == nullptr || places.directories[used] == nullptr) {
    std::fprintf(err, "cobaltmouth-info: no link file of ours\n");
    for (int i = 0; places.directories[i] != nullptr; ++i)
      std::fprintf(err, "  %s: %s\n", linkFile(places.directories[i]).c_str(),
                   describe(checks[i]).c_str());
    // A runtime directory left out of the list has no entry in checks, so the loop above cannot
    // report it.
    if (!runtimeListed) std::fprintf(err, "  %s: no folder of this user's alone\n", places.runtime);
    audiolink::closeLinkSegment(segment);
    return 1;
  }
  std::fprintf(out, "link file   %s\n", linkFile(places.directories[used]).c_str());
  for (int i = 0; i < used; ++i)
    std::fprintf(out, "  not used  %s: %s\n", linkFile(places.directories[i]).c_str(),
                 describe(checks[i]).c_str());
  // One clock reading serves all buses, so their claims and block ages are judged against the same
  // instant.
  const uint64_t now = audiolink::monotonicClockNs();
  for (int b = 1; b <= audiolink::kBusCount; ++b) {
    const audiolink::LinkBus &bus = segment->buses[b - 1];
    std::fprintf(out, "bus %d\n", b);
    printHolder(out, *segment, b, now);
    printPublications(out, bus, now);
    std::fprintf(out,
                 "  readers     %" PRIu64 " frames delivered, %" PRIu64
                 " zeros for frames not there in time, %" PRIu32 " crossfaded jumps",
                 load(bus.readFrames), load(bus.readZeros), load(bus.readJumps));
    const uint32_t length = load(bus.readLength);
    if (length != 0) std::fprintf(out, ", reads of %" PRIu32 " frames", length);
    std::fprintf(out, "\n");
  }
  audiolink::closeLinkSegment(segment);
  return 0;
}

} // namespace info
