// SPDX-License-Identifier: MIT
#include "private_link.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "link/link_layout.h"
#include "link/link_private_place.h"
#include "link/link_segment.h"

namespace toollink {

namespace {

bool writeFile(const char *path, const char *text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t length = static_cast<ssize_t>(std::strlen(text));
  const bool ok = write(fd, text, static_cast<size_t>(length)) == length;
  close(fd);
  return ok;
}

bool fail(std::string &error, const char *what) {
  error = std::string(what) + ": " + std::strerror(errno);
  return false;
}

bool enterNamespace(std::string &error) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (uid == 0) {
    if (unshare(CLONE_NEWNS) != 0) return fail(error, "unshare");
  } else {
    // Without privileges a user namespace, in which this user is root, allows the mount.
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return fail(error, "unshare");
    char map[64];
    std::snprintf(map, sizeof map, "0 %u 1\n", static_cast<unsigned>(uid));
    if (!writeFile("/proc/self/uid_map", map)) return fail(error, "uid_map");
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

// The private directory of this process, and whether it is still there to be removed.
std::string madeDirectory;
bool directoryPresent = false;

void removePrivateLinkName() {
  if (!directoryPresent) return;
  unlink((madeDirectory + "/" + audiolink::kLinkFileName).c_str());
  rmdir(madeDirectory.c_str());
  directoryPresent = false;
}

// Whether this process maps a link file outside its private link directory.
bool mapsSharedLinkFile() {
  // Behind a namespace every link file this process sees is its own.
  if (madeDirectory.empty()) return false;
  std::ifstream maps("/proc/self/maps");
  const std::string own = madeDirectory + "/";
  for (std::string line; std::getline(maps, line);) {
    if (line.find(audiolink::kLinkFileName) == std::string::npos) continue;
    const size_t path = line.find('/');
    if (path == std::string::npos || line.compare(path, own.size(), own) != 0) return true;
  }
  return false;
}

void removeAtExit() { removePrivateLinkName(); }

} // namespace

std::string PrivateLink::note() const {
  if (inNamespace) return "";
  return "no mount namespace of its own (" + why + "); the link file is private in " + directory;
}

bool enterPrivateLink(PrivateLink &link, std::string &error) {
  link = {};
  if (enterNamespace(link.why)) {
    link.inNamespace = true;
    return true;
  }
  // mkdtemp makes a fresh directory only this user can enter, at a name nobody could have
  // taken first. The link file is made there at once, so a file system without room for it
  // gives way to the next.
  std::atexit(removeAtExit);
  for (const char *base : {"/dev/shm", "/tmp"}) {
    std::string pattern = std::string(base) + "/cobaltmouth-link-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) continue;
    madeDirectory = pattern;
    directoryPresent = true;
    const char *const directories[] = {pattern.c_str(), nullptr};
    audiolink::LinkSegment *segment = audiolink::openLinkSegmentIn(directories);
    if (segment == nullptr) {
      removePrivateLinkName();
      continue;
    }
    audiolink::closeLinkSegment(segment);
    link.directory = pattern;
    audiolink::usePrivateLinkDirectory(pattern.c_str());
    return true;
  }
  madeDirectory.clear();
  error = link.why + "; no room for a private link file in /dev/shm or /tmp";
  return false;
}

std::string settlePrivateLink() {
  const bool shared = mapsSharedLinkFile();
  removePrivateLinkName();
  return shared ? "a plug-in does not know the private link file and opened the shared one" : "";
}

} // namespace toollink
