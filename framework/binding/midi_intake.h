// SPDX-License-Identifier: MIT
// How a binding hands its host's MIDI to an instance's fixed incoming queue. When a block
// brings more messages than the queue holds, what matters least gives way, so a note
// never sticks: see takeIncomingMidi. Audio thread; nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/midi_message.h"

namespace tov {

// Queues the short message at `bytes` (`size` bytes; see isShortMidiMessage) at
// `frameOffset` (a negative one is 0). Bytes that make no valid message are ignored, and
// false is returned. In a full queue room is made first, in this order, each step only
// while room is still short:
//  1. a value message (a controller, pitch bend, channel or key pressure, program change,
//     song position or select) that a later one of the same controller, channel (and key)
//     makes stale;
//  2. system messages that carry no value;
//  3. note-ons whose note ends again in the queue (a note-off or an all-notes message
//     follows), the oldest first;
//  4. the newest value messages, the oldest first;
//  5. note-ons still held at the end of the queue, the oldest first.
// Note-offs and the messages that end notes or let pedals up (sustain and sostenuto off,
// controllers 120, 121 and 123 to 127) are never dropped while any other message is left
// to drop; only when the queue holds nothing else is such a message refused (false). A
// note-off whose note-on gave way is harmless: it finds no note. Room is made for several
// messages at once (kMidiRoomPerPass), so a flood costs a bounded amount per message.
// What is kept keeps its order by frame (equal frames in arrival order).
bool takeIncomingMidi(MidiQueue &queue, int32_t frameOffset, const uint8_t *bytes, size_t size);

// The room a full queue makes at once, when only messages that still count can give way.
constexpr int32_t kMidiRoomPerPass = 32;

// Stable sort by frame offset: equal offsets keep their arrival order.
void sortByOffset(MidiQueue &queue);

} // namespace tov
