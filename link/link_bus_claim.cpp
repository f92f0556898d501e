// SPDX-License-Identifier: MIT
// Bus claims: open file description locks (F_OFD_SETLK) on a bus's byte range. Classic
// record locks would not do: they belong to the process, so two senders in one host would
// not exclude each other, and closing any descriptor of the file (as every new mapping of
// it does) would drop them.
#include "link/link_bus_claim.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>

#include "link/link_segment.h"

namespace audiolink {
namespace {

// A description of its own of the file open as `fd`: reopened through /proc, and only
// when that names the same file.
int reopen(int fd) {
  if (fd < 0) return -1;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  const int own = ::open(path, O_RDWR | O_CLOEXEC);
  if (own < 0) return -1;
  struct stat mapped, reopened;
  if (::fstat(fd, &mapped) != 0 || ::fstat(own, &reopened) != 0 ||
      mapped.st_dev != reopened.st_dev || mapped.st_ino != reopened.st_ino) {
    ::close(own);
    return -1;
  }
  return own;
}

bool lockBus(int fd, int bus, short type) {
  struct flock range = {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offsetof(LinkSegment, buses) +
                                     static_cast<size_t>(bus - 1) * sizeof(LinkBus));
  range.l_len = static_cast<off_t>(sizeof(LinkBus));
  return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

std::atomic_ref<uint32_t> senderPidOf(LinkSegment &segment, int bus) {
  return std::atomic_ref<uint32_t>(segment.buses[bus - 1].senderPid);
}

} // namespace

BusClaim::BusClaim(LinkSegment *segment)
    : segment_(segment), fd_(reopen(linkSegmentFile(segment))),
      pid_(static_cast<uint32_t>(::getpid())) {}

BusClaim::~BusClaim() {
  release();
  if (fd_ >= 0) ::close(fd_);
}

ClaimResult BusClaim::claim(int bus) {
  if (bus == bus_) return ClaimResult::Claimed;
  release();
  if (segment_ == nullptr || fd_ < 0 || bus < 1 || bus > kBusCount) return ClaimResult::Unavailable;
  if (!lockBus(fd_, bus, F_WRLCK)) return ClaimResult::InUse;
  bus_ = bus;
  senderPidOf(*segment_, bus).store(pid_, std::memory_order_relaxed);
  return ClaimResult::Claimed;
}

void BusClaim::release() {
  if (bus_ == 0) return;
  uint32_t mine = pid_;
  senderPidOf(*segment_, bus_).compare_exchange_strong(mine, 0, std::memory_order_relaxed);
  lockBus(fd_, bus_, F_UNLCK);
  bus_ = 0;
}

uint32_t BusClaim::holderOf(const LinkSegment *segment, int bus) {
  if (segment == nullptr || bus < 1 || bus > kBusCount) return 0;
  return std::atomic_ref<uint32_t>(const_cast<LinkSegment *>(segment)->buses[bus - 1].senderPid)
      .load(std::memory_order_relaxed);
}

} // namespace audiolink
