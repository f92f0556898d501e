// SPDX-License-Identifier: MIT
// Gives this process a private link file: a mount namespace of its own with an empty tmpfs
// on /dev/shm, so the plug-in it loads and the carrier it publishes meet there and never on
// the user's real link file (a sender or another host on the same machine).
#pragma once

#include <string>

namespace render {

// Must run while the process has a single thread. Files opened before stay usable. Returns
// false with a reason when the namespace or the mount cannot be made.
bool enterPrivateLink(std::string &error);

} // namespace render
