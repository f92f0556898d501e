// SPDX-License-Identifier: MIT
// The output file: written under a temporary name in its directory and renamed into place
// only when the render succeeded, so a failed or interrupted run leaves an existing file
// alone and no partial file behind.
#pragma once

#include <string>

#include "sound_file.h"

namespace render {

// Opens `path` (.wav: 32-bit float, .flac: 24-bit) for `rate` under its temporary name;
// from now on a signal that ends the run leaves no partial file behind.
void openForWriting(SoundFile &sound, const std::string &path, int rate);
// Closes the output and gives it its final name.
void finishOutput(SoundFile &sound, const std::string &path);
// Removes the output being written, if any (the run fails).
void removePartialOutput();

} // namespace render
