// SPDX-License-Identifier: MIT
// Keeps a tool's process, and the plug-ins it loads, off the user's real link file (a
// sender or another host on the same machine): they meet on a link file of their own that
// disappears with the process.
#pragma once

#include <string>

namespace toollink {

// How the process got its private link.
struct PrivateLink {
  bool inNamespace = false;
  std::string directory; // the private link directory, when no namespace could be had
  std::string why;       // why there is no namespace
  // One line for the user when the link is not behind a namespace; empty when it is.
  std::string note() const;
};

// First a mount namespace of its own (a user namespace too when not run as root) with an
// empty tmpfs on /dev/shm. Where the system allows none, a fresh directory of this user's
// alone (under /dev/shm, else /tmp) becomes the process's only link place, for this program
// and for every plug-in it loads (link/link_private_place.h). Must run while the process has
// a single thread, before any plug-in is loaded or link segment opened; files opened before
// stay usable. False with a reason when neither can be had.
bool enterPrivateLink(PrivateLink &link, std::string &error);

// Once every side has mapped the private link file: removes the private directory and the
// file in it (the mappings stay; otherwise that is done when the process exits). Returns a
// line for the user when a plug-in that does not know of the private place opened the
// shared link file instead, else nothing. Nothing to remove behind a namespace.
std::string settlePrivateLink();

} // namespace toollink
