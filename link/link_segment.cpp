// The process-wide mapping of the link file: open safely, size, map, claim, check.
#include "link/link_segment.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>

#include "debug/refusal.h"
#include "link/link_reader.h"

namespace audiolink {
namespace {

constexpr off_t kSegmentBytes = sizeof(LinkSegment);

// The file has a fixed name in world-writable directories, so another user may have put a
// symlink or a file of their own there. Only a regular file of our own is used; its size
// is returned in `size`.
int openOwnLinkFile(const char *directory, off_t &size) {
  char path[PATH_MAX];
  const int length = std::snprintf(path, sizeof path, "%s/%s", directory, kLinkFileName);
  if (TOV_REFUSED(length < 0 || length >= static_cast<int>(sizeof path))) return -1;
  const int fd = ::open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (TOV_REFUSED(fd < 0)) return -1;
  struct stat info;
  if (TOV_REFUSED(::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
                  info.st_uid != ::geteuid())) {
    ::close(fd);
    return -1;
  }
  size = info.st_size;
  return fd;
}

// Extends a short file (new bytes read as zero) and maps the segment; the descriptor is
// closed either way.
LinkSegment *mapLinkFile(int fd, off_t size) {
  if (TOV_REFUSED(size < kSegmentBytes && ::ftruncate(fd, kSegmentBytes) != 0)) {
    ::close(fd);
    return nullptr;
  }
  void *address = ::mmap(nullptr, kSegmentBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  return TOV_REFUSED(address == MAP_FAILED) ? nullptr : static_cast<LinkSegment *>(address);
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

} // namespace

LinkSegment *openLinkSegmentIn(const char *const *directories) {
  int fd = -1;
  off_t size = 0;
  for (const char *const *directory = directories; *directory != nullptr && fd < 0; ++directory)
    fd = openOwnLinkFile(*directory, size);
  if (fd < 0) return nullptr;
  LinkSegment *segment = mapLinkFile(fd, size);
  if (segment == nullptr) return nullptr;
  claimFreshSegment(*segment);
  if (TOV_REFUSED(!headerIsOurs(*segment))) {
    ::munmap(segment, kSegmentBytes);
    return nullptr;
  }
  return segment;
}

LinkSegment *openLinkSegment() {
  // Written once per process by the first success; instances constructed at the same time
  // may at worst map the file twice. A failure is not remembered.
  static std::atomic<LinkSegment *> processSegment{nullptr};
  if (LinkSegment *segment = processSegment.load(std::memory_order_acquire)) return segment;
  static constexpr const char *kDirectories[] = {"/dev/shm", "/tmp", nullptr};
  LinkSegment *segment = openLinkSegmentIn(kDirectories);
  if (segment != nullptr) processSegment.store(segment, std::memory_order_release);
  return segment;
}

} // namespace audiolink
