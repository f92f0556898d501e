// SPDX-License-Identifier: MIT
// The mappings of the link file: open safely, reserve, map, guard, claim, check.
#include "link/link_segment.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>

#include "debug/refusal.h"
#include "link/link_fault_guard.h"
#include "link/link_place.h"
#include "link/link_reader.h"

namespace audiolink {
namespace {

constexpr off_t kSegmentBytes = sizeof(LinkSegment);

bool linkFilePath(const char *directory, char (&path)[PATH_MAX]) {
  const int length = std::snprintf(path, sizeof path, "%s/%s", directory, kLinkFileName);
  return length >= 0 && length < static_cast<int>(sizeof path);
}

// Whether the file behind `fd` is one we may use: a regular file of our own with this one
// name whose first two words are zero (fresh, or cut short) or our magic and version. Looks
// only, and reports nothing (looking is no refusal); a file shorter than the header reads
// as zeros beyond its end.
LinkFileCheck checkLinkFile(int fd) {
  LinkFileCheck check;
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    check.verdict = LinkFileVerdict::CannotOpen;
    check.error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    check.verdict = LinkFileVerdict::NotRegular;
  } else if (info.st_uid != ::geteuid()) {
    check.verdict = LinkFileVerdict::OtherOwner;
    check.owner = info.st_uid;
  } else if (info.st_nlink != 1) {
    check.verdict = LinkFileVerdict::SecondName;
  } else {
    uint32_t header[2] = {};
    const bool read = ::pread(fd, header, sizeof header, 0) >= 0;
    const bool fresh = header[0] == 0 && header[1] == 0;
    const bool ours = header[0] == kLinkMagic && (header[1] == 0 || header[1] == kLinkVersion);
    check.verdict =
        !read || (!fresh && !ours) ? LinkFileVerdict::OtherFormat : LinkFileVerdict::Usable;
  }
  return check;
}

// Removes the name of the file this process made as `fd`, and only while the name still
// leads to that file.
void removeMadeFile(const char *path, int fd) {
  struct stat opened, named;
  if (::fstat(fd, &opened) == 0 && ::lstat(path, &named) == 0 && opened.st_dev == named.st_dev &&
      opened.st_ino == named.st_ino)
    ::unlink(path);
}

// The file has a fixed name in world-writable directories, so another user may have put a
// symlink or a file of their own there, and a hard link at that name would make us grow and
// write another of our files. Only a regular file of our own with this one name and a
// fresh or own header is used, and it is checked before anything about it changes. Other
// users must not be able to open it (they could shrink it under us), and its space is
// reserved now: a write into a page that a full file system cannot supply would raise
// SIGBUS. A directory where any of this fails counts as one where the file cannot be opened;
// a file made here and then refused is removed again, one found here is left as it was.
int openOwnLinkFile(const char *directory, LinkFileCheck &check) {
  check = {};
  char path[PATH_MAX];
  if (TOV_REFUSED(!linkFilePath(directory, path))) return -1;
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
  bool made = false;
  int fd = ::open(path, kFlags);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path, kFlags | O_CREAT | O_EXCL, 0600);
    made = fd >= 0;
    // Another process made it in between: that one is found.
    if (fd < 0 && errno == EEXIST) fd = ::open(path, kFlags);
  }
  if (fd < 0) check.error = errno; // before a debug build's report can change it
  if (TOV_REFUSED(fd < 0)) {
    check.verdict = check.error == ENOENT  ? LinkFileVerdict::Missing
                    : check.error == ELOOP ? LinkFileVerdict::NotRegular
                                           : LinkFileVerdict::CannotOpen;
    return -1;
  }
  check = checkLinkFile(fd);
  if (!TOV_REFUSED(check.verdict != LinkFileVerdict::Usable)) {
    struct stat info;
    const bool madePrivate = ::fstat(fd, &info) == 0 &&
                             ((info.st_mode & 077) == 0 || ::fchmod(fd, info.st_mode & 0700) == 0);
    if (!madePrivate) check.error = errno;
    if (TOV_REFUSED(!madePrivate)) {
      check.verdict = LinkFileVerdict::CannotOpen;
    } else if (const int error = ::posix_fallocate(fd, 0, kSegmentBytes); TOV_REFUSED(error != 0)) {
      check = {LinkFileVerdict::NoRoom, error, 0};
    }
  }
  if (check.verdict != LinkFileVerdict::Usable) {
    if (made) removeMadeFile(path, fd);
    ::close(fd);
    return -1;
  }
  return fd;
}

// A fresh file is all zero: the first process to map it writes the header. A process that
// loses either swap to another one changes nothing.
void claimFreshSegment(LinkSegment &segment) {
  std::atomic_ref<uint32_t> magic(segment.magic);
  std::atomic_ref<uint32_t> version(segment.version);
  uint32_t expected = 0;
  magic.compare_exchange_strong(expected, kLinkMagic, std::memory_order_acq_rel);
  if (magic.load(std::memory_order_acquire) == kLinkMagic) {
    expected = 0;
    version.compare_exchange_strong(expected, kLinkVersion, std::memory_order_acq_rel);
  }
}

bool headerIsOurs(LinkSegment &segment) {
  return std::atomic_ref<uint32_t>(segment.magic).load(std::memory_order_acquire) == kLinkMagic &&
         std::atomic_ref<uint32_t>(segment.version).load(std::memory_order_acquire) == kLinkVersion;
}

// Every mapping keeps its file open: the fault guard looks at the file's size, and bus
// claims lock ranges of it.
constexpr int kMaxMappings = 32;
struct Mapping {
  LinkSegment *segment = nullptr;
  int fd = -1;
  // The directory the file was found in, for mapping it again after a fault; empty for a
  // mapping that is only looked at.
  char directory[512] = {};
};
Mapping mappings[kMaxMappings];
std::mutex mappingsLock;

bool remember(LinkSegment *segment, int fd, const char *directory) {
  const std::lock_guard<std::mutex> hold(mappingsLock);
  for (Mapping &mapping : mappings) {
    if (mapping.segment != nullptr) continue;
    mapping.segment = segment;
    mapping.fd = fd;
    const int length = std::snprintf(mapping.directory, sizeof mapping.directory, "%s", directory);
    if (length < 0 || length >= static_cast<int>(sizeof mapping.directory))
      mapping.directory[0] = '\0';
    return true;
  }
  return false;
}

// Unguards, unmaps and closes; the caller holds mappingsLock.
void unmapLocked(Mapping &mapping) {
  unguardMapping(mapping.segment);
  ::munmap(mapping.segment, kSegmentBytes);
  ::close(mapping.fd);
  mapping = {};
}

// Maps the file open as `fd` and guards the mapping; null (and fd closed) when either fails.
LinkSegment *mapGuarded(int fd, int protection = PROT_READ | PROT_WRITE) {
  void *address = ::mmap(nullptr, kSegmentBytes, protection, MAP_SHARED, fd, 0);
  if (TOV_REFUSED(address == MAP_FAILED)) {
    ::close(fd);
    return nullptr;
  }
  if (TOV_REFUSED(!guardMapping(address, kSegmentBytes, fd))) {
    ::munmap(address, kSegmentBytes);
    ::close(fd);
    return nullptr;
  }
  return static_cast<LinkSegment *>(address);
}

} // namespace

LinkSegment *openLinkSegmentIn(const char *const *directories) {
  int fd = -1;
  const char *const *directory = directories;
  for (; *directory != nullptr; ++directory) {
    LinkFileCheck check;
    fd = openOwnLinkFile(*directory, check);
    if (fd >= 0) break;
  }
  if (fd < 0) return nullptr;
  LinkSegment *segment = mapGuarded(fd);
  if (segment == nullptr) return nullptr;
  if (TOV_REFUSED(!remember(segment, fd, *directory))) {
    unguardMapping(segment);
    ::munmap(segment, kSegmentBytes);
    ::close(fd);
    return nullptr;
  }
  claimFreshSegment(*segment);
  if (TOV_REFUSED(!headerIsOurs(*segment))) {
    closeLinkSegment(segment);
    return nullptr;
  }
  return segment;
}

const LinkSegment *inspectLinkSegmentIn(const char *const *directories, LinkFileCheck *checks) {
  for (const char *const *directory = directories; *directory != nullptr; ++directory) {
    LinkFileCheck ignored;
    LinkFileCheck &check = checks != nullptr ? checks[directory - directories] : ignored;
    check = {};
    char path[PATH_MAX];
    if (!linkFilePath(*directory, path)) continue;
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      check.error = errno;
      check.verdict = errno == ENOENT  ? LinkFileVerdict::Missing
                      : errno == ELOOP ? LinkFileVerdict::NotRegular
                                       : LinkFileVerdict::CannotOpen;
      continue;
    }
    check = checkLinkFile(fd);
    struct stat info;
    if (check.verdict == LinkFileVerdict::Usable &&
        (::fstat(fd, &info) != 0 || info.st_size < kSegmentBytes))
      check.verdict = LinkFileVerdict::NotSetUp;
    if (check.verdict != LinkFileVerdict::Usable) {
      ::close(fd);
      continue;
    }
    LinkSegment *segment = mapGuarded(fd, PROT_READ);
    if (segment == nullptr) {
      check = {LinkFileVerdict::CannotOpen, errno, 0};
      continue;
    }
    if (!remember(segment, fd, "")) {
      unguardMapping(segment);
      ::munmap(segment, kSegmentBytes);
      ::close(fd);
      return nullptr;
    }
    if (!headerIsOurs(*segment)) {
      // Fresh, or ours but not yet given its version: nobody has claimed it.
      check.verdict = LinkFileVerdict::NotSetUp;
      closeLinkSegment(segment);
      continue;
    }
    return segment;
  }
  return nullptr;
}

void closeLinkSegment(const LinkSegment *segment) {
  if (segment == nullptr) return;
  const std::lock_guard<std::mutex> hold(mappingsLock);
  for (Mapping &mapping : mappings)
    if (mapping.segment == segment) unmapLocked(mapping);
}

namespace {

constexpr uint64_t kHealIntervalNs = 1000000000;
// When the last try to heal left a mapping zeroed, 0 after one that healed them all.
std::atomic<uint64_t> lastFailedHealNs{0};

// Maps the link file at the mapping's name over the zeros the fault guard put there: the
// same file given its size back (this gives it back when nobody has), or a new one made at
// the name. True when the mapping is whole again. The caller holds mappingsLock.
bool healLocked(Mapping &mapping) {
  if (!mappingZeroed(mapping.segment)) return true;
  if (mapping.directory[0] == '\0') return false;
  // Only a fresh file or one of ours goes over the zeros.
  LinkFileCheck check;
  const int fd = openOwnLinkFile(mapping.directory, check);
  if (fd < 0) return false;
  void *address =
      ::mmap(mapping.segment, kSegmentBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0);
  if (address == MAP_FAILED) {
    ::close(fd);
    return false;
  }
  claimFreshSegment(*mapping.segment);
  if (!headerIsOurs(*mapping.segment)) {
    // Something else wrote the file since its header was read: zeros again, and another try
    // later. Should even that fail, the guard still covers the mapping.
    static_cast<void>(::mmap(mapping.segment, kSegmentBytes, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0));
    ::close(fd);
    return false;
  }
  ::close(mapping.fd);
  mapping.fd = fd;
  rearmMapping(mapping.segment, fd);
  return true;
}

} // namespace

void healLinkMappings(uint64_t nowNs) {
  if (!anyMappingZeroed()) return;
  // The first try follows the fault at once; after a failed one, once a second.
  uint64_t failed = lastFailedHealNs.load(std::memory_order_relaxed);
  if (failed != 0 && nowNs - failed < kHealIntervalNs) return;
  if (!mappingsLock.try_lock()) return;
  bool whole = true;
  for (Mapping &mapping : mappings)
    if (mapping.segment != nullptr && !healLocked(mapping)) whole = false;
  mappingsLock.unlock();
  lastFailedHealNs.store(whole ? 0 : (nowNs != 0 ? nowNs : 1), std::memory_order_relaxed);
}

int linkSegmentFile(const LinkSegment *segment) {
  const std::lock_guard<std::mutex> hold(mappingsLock);
  for (const Mapping &mapping : mappings)
    if (segment != nullptr && mapping.segment == segment) return mapping.fd;
  return -1;
}

namespace {

// The process's segment and the number of holds on it.
std::mutex processLock;
LinkSegment *processSegment = nullptr;
int processHolds = 0;

} // namespace

LinkSegment *openLinkSegment() {
  const std::lock_guard<std::mutex> hold(processLock);
  if (processSegment == nullptr) {
    LinkPlaces places;
    linkPlaces(places);
    processSegment = openLinkSegmentIn(places.directories);
  }
  if (processSegment != nullptr) ++processHolds;
  return processSegment;
}

void releaseLinkSegment(LinkSegment *segment) {
  const std::lock_guard<std::mutex> hold(processLock);
  if (segment == nullptr || segment != processSegment || --processHolds > 0) return;
  closeLinkSegment(processSegment);
  processSegment = nullptr;
}

} // namespace audiolink
