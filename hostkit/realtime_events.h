// SPDX-License-Identifier: MIT
// An events block for a host's audio thread: storage for a fixed number of MIDI events is
// made once, and filling and handing it over allocate nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vst2/vst_abi.h"

namespace hostkit {

class RealtimeEventBlock {
public:
  explicit RealtimeEventBlock(size_t capacity);

  void clear() { count_ = 0; }
  // Adds a short MIDI message of one to three bytes; false (nothing added) when full or when
  // the bytes make no valid message (tov::isShortMidiMessage), which no plug-in would take.
  bool addMidi(int32_t deltaFrames, const uint8_t *bytes, size_t size);
  size_t size() const { return count_; }
  // The header with the events added since clear, valid until the next add or clear.
  vst::VstEvents *events();

private:
  std::vector<vst::VstMidiEvent> storage_;
  std::vector<intptr_t> header_; // numEvents, reserved, then one address per event
  size_t count_ = 0;
};

} // namespace hostkit
