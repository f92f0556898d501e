// SPDX-License-Identifier: MIT
// Where the link file lives: the places every side tries, in one order, and the private
// place a tool may give its own process.
#pragma once

namespace audiolink {

inline constexpr int kMaxLinkPlaces = 3;

// The directories every side tries, in order, null-terminated: /dev/shm, /tmp, and last the
// user's own runtime directory /run/user/<euid> (only while it is private, see
// isPrivateDirectory), where another user cannot have taken the name first. In a process
// whose tool set a private link directory (link_private_place.h), that directory alone.
struct LinkPlaces {
  const char *directories[kMaxLinkPlaces + 1] = {};
  char runtime[40] = {};
  char privateDirectory[512] = {};
};
void linkPlaces(LinkPlaces &places);

// /run/user/<euid> of this process, whether or not it exists.
void runtimeDirectory(char (&path)[40]);

// A directory only this process's effective user can reach: not a symlink, owned by the
// user, no permission for the group or others.
bool isPrivateDirectory(const char *path);

} // namespace audiolink
