// SPDX-License-Identifier: MIT
// Opening a file the renderer reads: only a regular file, checked without waiting on it.
#pragma once

#include <string>

namespace render {

// Opens `path` read-only. A FIFO would block the open until a writer came, and a device or
// a directory is no file to render from, so the file is opened without waiting and its
// descriptor checked: what is not a regular file is closed again. The descriptor (blocking,
// close-on-exec), or -1 with the reason in `error`.
int openRegularFile(const std::string &path, std::string &error);

} // namespace render
