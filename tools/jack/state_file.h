// SPDX-License-Identifier: MIT
// The rig's state file: the state chunks of its plug-ins, each under its key, in one file,
// written atomically (a new file beside it, flushed, then renamed over the old one), so a
// crash at any moment leaves either the old file or the new one, never a part of either.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "hostkit/hostkit.h"

namespace jackrig {

struct SavedChunk {
  std::string key; // "vocoder" or "carrier"
  std::string bytes;
};

std::string encodeState(const std::vector<SavedChunk> &chunks);
// False, with a reason, when `text` is not a state file.
bool decodeState(const std::string &text, std::vector<SavedChunk> &chunks, std::string &error);

// Each plug-in's chunk (effGetChunk), under its key.
std::vector<SavedChunk>
captureState(const std::vector<std::pair<std::string, hostkit::Instance *>> &plugins);
// Gives `instance` the chunk saved under `key`, when there is one; false when the plug-in
// refuses it.
bool restoreChunk(const std::vector<SavedChunk> &chunks, const std::string &key,
                  hostkit::Instance &instance);

// Writes `bytes` as `path`: into a new file in the same folder, flushed to the disk, then
// renamed over `path`. `beforeRename`, when set, runs between the two (tests crash there).
// False, with a reason, when a step fails; `path` is then as it was.
bool writeFileAtomically(const std::string &path, const std::string &bytes, std::string &error,
                         const std::function<void()> &beforeRename = {});

// Reads the whole of `path`. False, with a reason, when it cannot; `missing` tells a file
// that is not there from one that cannot be read.
bool readWholeFile(const std::string &path, std::string &bytes, bool &missing, std::string &error);

} // namespace jackrig
