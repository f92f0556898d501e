// SPDX-License-Identifier: MIT
// What a plug-in asks of its host, whatever the plug-in format. Each format's binding
// installs one of these in the instance it creates; the framework reaches the host only
// through it.
#pragma once

#include "framework/midi_message.h"
#include "framework/process_block.h"

namespace tov {

class HostBinding {
public:
  virtual ~HostBinding() = default;

  // Thread that changed the value: parameter `index` now holds `normalized` by the
  // plug-in's own doing (a program change, an MPE settings write), for the host to record.
  virtual void parameterAutomated(int index, float normalized) = 0;
  // Host thread: names or values changed as a whole, the host should read them again.
  virtual void displayChanged() = 0;
  // Audio thread, once per block: fills the transport fields of `block` from what the host
  // knows; leaves them at their defaults when it knows nothing. Must not allocate.
  virtual void readTransport(ProcessBlock &block) = 0;
  // Audio thread, after render: hands the outgoing queue to the host; false when the host
  // cannot take MIDI, and the queue is then left as it is. Must not allocate.
  virtual bool sendMidi(const MidiQueue &queue) = 0;
};

} // namespace tov
