// SPDX-License-Identifier: MIT
#include "private_link.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace render {

namespace {

// Opens without O_CREAT, so the path must already exist. The text goes out in a single write, and
// a short count is a failure, because the kernel takes an id map whole in one write.
bool writeFile(const char *path, const char *text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t length = static_cast<ssize_t>(std::strlen(text));
  const bool ok = write(fd, text, static_cast<size_t>(length)) == length;
  close(fd);
  return ok;
}

// Reads errno, so call it before anything else can change it. It returns false so that callers can
// return its result directly.
bool fail(std::string &error, const char *what) {
  error = std::string(what) + ": " + std::strerror(errno);
  return false;
}

} // namespace

bool enterPrivateLink(std::string &error) {
  // Read before unshare: in a new user namespace the ids have no mapping yet and would read as the
  // overflow id.
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (uid == 0) {
    if (unshare(CLONE_NEWNS) != 0) return fail(error, "unshare");
  } else {
    // Without privileges a user namespace, in which this user is root, allows the mount.
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return fail(error, "unshare");
    // For uid 1000 the map is "0 1000 1": id 0 inside stands for 1000 outside, for a range of one
    // id.
    char map[64];
    std::snprintf(map, sizeof map, "0 %u 1\n", static_cast<unsigned>(uid));
    if (!writeFile("/proc/self/uid_map", map)) return fail(error, "uid_map");
    // An unprivileged process may write gid_map only after giving up setgroups, so this comes
    // first.
    writeFile("/proc/self/setgroups", "deny\n");
    std::snprintf(map, sizeof map, "0 %u 1\n", static_cast<unsigned>(gid));
    if (!writeFile("/proc/self/gid_map", map)) return fail(error, "gid_map");
  }
  // Keep the new mount from propagating back to the real /dev/shm.
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return fail(error, "private mounts");
  if (mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
    return fail(error, "tmpfs on /dev/shm");
  return true;
}

} // namespace render
