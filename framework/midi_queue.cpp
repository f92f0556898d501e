// SPDX-License-Identifier: MIT
// Appending to the instance's fixed MIDI queues; nothing here allocates.
#include "framework/binding/plugin_control.h"
#include "framework/midi_bytes.h"
#include "framework/midi_message.h"
#include "framework/plugin.h"

namespace tov {

// Appends messages to fixed arrays in call order, stamping each with the length its status byte
// calls for. Plugin::queueMidiOut sends the instance's outgoing messages through the same path.
bool appendMidi(MidiQueue &queue, int32_t frameOffset, uint8_t status, uint8_t data1,
                uint8_t data2) {
  // A full queue keeps its earlier messages and drops the new one.
  if (queue.count >= kMidiQueueCapacity) return false;
  MidiMessage &message = queue.messages[queue.count++];
  message.frameOffset = frameOffset;
  message.data[0] = status;
  message.data[1] = data1;
  message.data[2] = data2;
  message.length = midiMessageLength(status);
  return true;
}

bool Plugin::queueMidiOut(int32_t frameOffset, uint8_t status, uint8_t data1, uint8_t data2) {
  return appendMidi(state_->midiOut, frameOffset, status, data1, data2);
}

} // namespace tov
