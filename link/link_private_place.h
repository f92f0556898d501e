// SPDX-License-Identifier: MIT
// A link file private to one tool's process, for where the tool cannot hide the shared
// places behind a mount namespace of its own.
//
// Plug-ins read no configuration, yet the ones a tool loads must meet the tool there and
// nowhere else. The tool's executable defines (and exports) the variable below; every copy
// of the link code, each plug-in library's included, refers to it weakly, so in a plug-in
// it is the host program's own word, found through a name every copy agrees on, and in
// any other host it resolves to nothing and the shared places are used. Only programs link
// link_private_place.cpp; a plug-in never defines the name.
#pragma once

extern "C" {
// The directory the process's link file lives in, or null for the shared places.
extern const char *cobaltmouth_private_link_directory __attribute__((weak, visibility("default")));
}

namespace audiolink {

// Makes `directory` (a private one, see isPrivateDirectory) the process's only link place
// for every link segment opened afterwards, by this program and by the plug-ins it loads.
// Call it before any segment is opened, while the process has a single thread.
void usePrivateLinkDirectory(const char *directory);

} // namespace audiolink
