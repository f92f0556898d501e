// SPDX-License-Identifier: MIT
// The rules of a short MIDI message's bytes, in one place: how many bytes a status byte
// calls for, and whether bytes make a message a plug-in takes. The bindings, the plug-ins,
// hostkit and the tools all read MIDI through these (header only, no dependencies).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tov {

// Number of bytes of a short message with status byte `status`: 2 for program change and
// channel pressure, 3 for the other channel messages, song position 3, MTC quarter frame
// and song select 2, every other system message 1.
constexpr uint8_t midiMessageLength(uint8_t status) {
  if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3;
  if (status == 0xF2) return 3;
  if (status == 0xF1 || status == 0xF3) return 2;
  return 1;
}

// True when the `size` bytes at `bytes` begin with a short message: a status byte other than
// system exclusive's two (0xF0, 0xF7), then as many data bytes as it calls for, each below
// 0x80. A data byte of 0x80 or more makes no valid message (it is not masked into one);
// bytes past the message's length are not looked at.
constexpr bool isShortMidiMessage(const uint8_t *bytes, size_t size) {
  if (bytes == nullptr || size < 1) return false;
  const uint8_t status = bytes[0];
  if (status < 0x80 || status == 0xF0 || status == 0xF7) return false;
  const size_t length = midiMessageLength(status);
  if (size < length) return false;
  for (size_t i = 1; i < length; ++i)
    if (bytes[i] >= 0x80) return false;
  return true;
}

} // namespace tov
