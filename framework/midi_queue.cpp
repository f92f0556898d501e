// SPDX-License-Identifier: MIT
// Appending to the instance's fixed MIDI queues; nothing here allocates.
#include "framework/binding/plugin_control.h"
#include "framework/midi_message.h"
#include "framework/plugin.h"

namespace tov {

namespace {

// Number of meaningful bytes of a short message with status byte `status`.
uint8_t messageLength(uint8_t status) {
  if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3;
  if (status == 0xF2) return 3;
  if (status == 0xF1 || status == 0xF3) return 2;
  return 1;
}

} // namespace

bool appendMidi(MidiQueue &queue, int32_t frameOffset, uint8_t status, uint8_t data1,
                uint8_t data2) {
  if (queue.count >= kMidiQueueCapacity) return false;
  MidiMessage &message = queue.messages[queue.count++];
  message.frameOffset = frameOffset;
  message.data[0] = status;
  message.data[1] = data1;
  message.data[2] = data2;
  message.length = messageLength(status);
  return true;
}

bool Plugin::queueMidiOut(int32_t frameOffset, uint8_t status, uint8_t data1, uint8_t data2) {
  return appendMidi(state_->midiOut, frameOffset, status, data1, data2);
}

} // namespace tov
