// SPDX-License-Identifier: MIT
// What the Ardour session tests' file programs share: writing their mono inputs, reading
// Ardour's export as one mono signal, and the "write DIR | check FILE" command line.
#pragma once

#include <string>
#include <vector>

namespace realhost {

// Writes `samples` as a mono 32-bit float WAV at `rate`; false (with a line on stderr) when
// it cannot.
bool writeMonoWav(const std::string &path, const std::vector<float> &samples, int rate);

// Reads an exported file at `rate` of at least `leastSeconds` as the mean of its channels
// into `mono`; false (with a line on stderr) when it cannot be read or is not that.
bool readExportMono(const std::string &path, int rate, double leastSeconds,
                    std::vector<float> &mono);

// `program write DIR` runs `write`, `program check FILE` runs `check`; anything else is a
// usage error (status 2).
int runFilesCommand(int argc, char **argv, const char *program,
                    int (*write)(const std::string &dir), int (*check)(const std::string &file));

} // namespace realhost
