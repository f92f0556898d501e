// SPDX-License-Identifier: MIT
#include "link/link_private_place.h"

#include <cstdio>

extern "C" {
// Copies the caller's path into static storage and points the exported variable at it, so the
// caller's string need not outlive the call.
__attribute__((visibility("default"))) const char *cobaltmouth_private_link_directory = nullptr;
}

namespace audiolink {
namespace {
char chosen[512];
} // namespace

void usePrivateLinkDirectory(const char *directory) {
  std::snprintf(chosen, sizeof chosen, "%s", directory);
  cobaltmouth_private_link_directory = chosen;
}

} // namespace audiolink
