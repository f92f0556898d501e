// SPDX-License-Identifier: MIT
// One queued short MIDI message and the fixed queues that hold them.
#pragma once

#include <cstdint>

namespace tov {

struct MidiMessage {
  int32_t frameOffset;
  uint8_t data[3];
  uint8_t length;
};
static_assert(sizeof(MidiMessage) == 8);

constexpr int32_t kMidiQueueCapacity = 1024;

struct MidiQueue {
  MidiMessage messages[kMidiQueueCapacity];
  int32_t count = 0;
};

// Appends one message, its length taken from the status byte; false when the queue is full.
bool appendMidi(MidiQueue &queue, int32_t frameOffset, uint8_t status, uint8_t data1,
                uint8_t data2);

} // namespace tov
