// SPDX-License-Identifier: MIT
// MIDI intake from the host's events blocks into the instance's fixed incoming queue, which
// makes room in a flood (takeIncomingMidi); nothing here allocates.
#include <cstddef>

#include "framework/binding/midi_intake.h"
#include "vst2/vst_binding.h"

namespace tov {

namespace {

// The host's header declares a two-entry address array; the real array holds numEvents
// addresses, so it is reached through its address rather than the declared bound.
vst::VstEvent *const *eventAddresses(const vst::VstEvents *events) {
  const auto *base = reinterpret_cast<const unsigned char *>(events);
  return reinterpret_cast<vst::VstEvent *const *>(base + offsetof(vst::VstEvents, events));
}

} // namespace

void takeEvents(MidiQueue &midiIn, const vst::VstEvents *events) {
  if (events == nullptr || events->numEvents < 1) return;
  vst::VstEvent *const *list = eventAddresses(events);
  for (int32_t i = 0; i < events->numEvents; ++i) {
    const vst::VstEvent *event = list[i];
    if (event == nullptr || event->type != vst::kVstMidiType) continue;
    const auto *midi = reinterpret_cast<const vst::VstMidiEvent *>(event);
    const uint8_t bytes[3] = {static_cast<uint8_t>(midi->midiData[0]),
                              static_cast<uint8_t>(midi->midiData[1]),
                              static_cast<uint8_t>(midi->midiData[2])};
    takeIncomingMidi(midiIn, midi->deltaFrames, bytes, sizeof bytes);
  }
}

} // namespace tov
