// SPDX-License-Identifier: MIT
// A reader of standard MIDI files (formats 0, 1 and 2): every channel message of every
// track, merged in time order, with its time in seconds from the file's tempo map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace render {

struct TimedMidi {
  double seconds;
  uint8_t data[3];
};

// Parses the bytes of a whole file. False, with a reason, when they are not a standard MIDI
// file or end inside a chunk or an event.
bool parseMidiFile(const uint8_t *bytes, size_t size, std::vector<TimedMidi> &events,
                   std::string &error);

// Reads the file open as `descriptor` to its end and parses it; `path` names it in the error.
// The descriptor stays the caller's.
bool readMidiFile(int descriptor, const std::string &path, std::vector<TimedMidi> &events,
                  std::string &error);

} // namespace render
