// SPDX-License-Identifier: MIT
// Fuzz target: any bytes as a standard MIDI file. The reader either refuses them with a
// reason or gives channel messages in time order, each time a finite, non-negative number.
// Their data bytes are the file's own, even where they make no valid message (the plug-in
// ignores those), so only a two-byte message's unused third byte is known: it is 0.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/midi_bytes.h"
#include "fuzz_checks.h"
#include "midi_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<render::TimedMidi> events;
  std::string error;
  if (!render::parseMidiFile(data, size, events, error)) {
    fuzzing::require(!error.empty(), "a refused file without a reason");
    return 0;
  }
  double last = 0.0;
  for (const render::TimedMidi &e : events) {
    fuzzing::require(std::isfinite(e.seconds) && e.seconds >= last, "times out of order");
    fuzzing::require(e.data[0] >= 0x80 && e.data[0] < 0xF0, "not a channel message");
    fuzzing::require(tov::midiMessageLength(e.data[0]) == 3 || e.data[2] == 0,
                     "a byte past the end of a two-byte message");
    last = e.seconds;
  }
  return 0;
}
