// SPDX-License-Identifier: MIT
#include "hostkit/realtime_events.h"

#include <cstring>

#include "framework/midi_bytes.h"

namespace hostkit {

// Both vectors get their full size here and are not resized by any method, so the addresses
// written once stay valid. A capacity of 4 makes 6 header words.
RealtimeEventBlock::RealtimeEventBlock(size_t capacity)
    : storage_(capacity), header_(2 + capacity) {
  // numEvents and reserved take the first two pointer-sized words, the addresses follow.
  static_assert(offsetof(vst::VstEvents, events) == 2 * sizeof(intptr_t));
  auto **addresses = reinterpret_cast<vst::VstEvent **>(header_.data() + 2);
  for (size_t i = 0; i < capacity; ++i)
    addresses[i] = reinterpret_cast<vst::VstEvent *>(&storage_[i]);
}

bool RealtimeEventBlock::addMidi(int32_t deltaFrames, const uint8_t *bytes, size_t size) {
  if (count_ == storage_.size() || size > 3 || !tov::isShortMidiMessage(bytes, size)) return false;
  vst::VstMidiEvent &event = storage_[count_];
  // Clears what an earlier block left in this slot, so a message shorter than three bytes carries
  // no old data bytes.
  event = vst::VstMidiEvent{};
  event.type = vst::kVstMidiType;
  event.byteSize = sizeof event;
  event.deltaFrames = deltaFrames;
  std::memcpy(event.midiData, bytes, size);
  ++count_;
  return true;
}

vst::VstEvents *RealtimeEventBlock::events() {
  auto *block = reinterpret_cast<vst::VstEvents *>(header_.data());
  // The count reaches the header only here, so a message added after this call needs another call
  // to be seen.
  block->numEvents = static_cast<int32_t>(count_);
  block->reserved = 0;
  return block;
}

} // namespace hostkit
