// MIDI intake from the host's events blocks, and the plug-in's outgoing queue. Both
// queues are fixed arrays in the instance; nothing here allocates.
#include <cstddef>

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

bool append(MidiQueue &queue, int32_t frameOffset, uint8_t status, uint8_t data1, uint8_t data2) {
  if (queue.count >= kMidiQueueCapacity) return false;
  MidiMessage &message = queue.messages[queue.count++];
  message.frameOffset = frameOffset;
  message.data[0] = status;
  message.data[1] = data1;
  message.data[2] = data2;
  message.length = messageLength(status);
  return true;
}

// The host's header declares a two-entry address array; the real array holds numEvents
// addresses, so it is reached through its address rather than the declared bound.
vst::VstEvent *const *eventAddresses(const vst::VstEvents *events) {
  const auto *base = reinterpret_cast<const unsigned char *>(events);
  return reinterpret_cast<vst::VstEvent *const *>(base + offsetof(vst::VstEvents, events));
}

} // namespace

void Plugin::processEvents(const vst::VstEvents *events) {
  if (events == nullptr || events->numEvents < 1) return;
  vst::VstEvent *const *list = eventAddresses(events);
  for (int32_t i = 0; i < events->numEvents; ++i) {
    const vst::VstEvent *event = list[i];
    if (event == nullptr || event->type != vst::kVstMidiType) continue;
    if (midiIn.count >= kMidiQueueCapacity) return;
    const auto *midi = reinterpret_cast<const vst::VstMidiEvent *>(event);
    const auto byte = [midi](int b) { return static_cast<uint8_t>(midi->midiData[b]); };
    append(midiIn, midi->deltaFrames < 0 ? 0 : midi->deltaFrames, byte(0), byte(1), byte(2));
  }
}

bool Plugin::queueMidiOut(int32_t frameOffset, uint8_t status, uint8_t data1, uint8_t data2) {
  return append(midiOut, frameOffset, status, data1, data2);
}

} // namespace tov
