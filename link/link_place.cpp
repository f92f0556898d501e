// SPDX-License-Identifier: MIT
#include "link/link_place.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "link/link_private_place.h"

namespace audiolink {

void runtimeDirectory(char (&path)[40]) {
  std::snprintf(path, sizeof path, "/run/user/%u", static_cast<unsigned>(::geteuid()));
}

bool isPrivateDirectory(const char *path) {
  struct stat info;
  return ::lstat(path, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 077) == 0;
}

void linkPlaces(LinkPlaces &places) {
  places = {};
  // The address of a weak reference is null where no program defines the name.
  const char *const *chosen = &cobaltmouth_private_link_directory;
  if (chosen != nullptr && *chosen != nullptr && (*chosen)[0] != '\0') {
    // Never the shared places instead: a private link that is not there is no link.
    std::snprintf(places.privateDirectory, sizeof places.privateDirectory, "%s", *chosen);
    if (isPrivateDirectory(places.privateDirectory))
      places.directories[0] = places.privateDirectory;
    return;
  }
  int count = 0;
  places.directories[count++] = "/dev/shm";
  places.directories[count++] = "/tmp";
  runtimeDirectory(places.runtime);
  if (isPrivateDirectory(places.runtime)) places.directories[count++] = places.runtime;
}

} // namespace audiolink
