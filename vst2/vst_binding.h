// SPDX-License-Identifier: MIT
// The VST 2.x binding's part of an instance: the effect record and host callback it was
// created with, and the records MIDI output is staged in for the host. The instance owns
// it (PluginControl::installBinding), so everything here lives exactly as long as the instance.
#pragma once

#include <cstdint>

#include "framework/binding/plugin_control.h"
#include "vst2/vst_abi.h"

namespace tov {

// Records handed to the host when runBlock sends MIDI output.
struct HostEventStaging {
  vst::VstMidiEvent records[kMidiQueueCapacity];
  vst::VstEvent *addresses[kMidiQueueCapacity];
  struct {
    int32_t numEvents;
    intptr_t reserved;
    vst::VstEvent *events[kMidiQueueCapacity];
  } header;
};

class VstBinding final : public HostBinding {
public:
  VstBinding(vst::AEffect *record, vst::HostCallback callback)
      : effect(record), hostCallback(callback) {}

  void parameterAutomated(int index, float normalized) override;
  void displayChanged() override;
  void readTransport(ProcessBlock &block) override;
  bool sendMidi(const MidiQueue &queue) override;

  // Calls the host unless the callback or the effect record is missing; 0 then.
  intptr_t callHost(int32_t opcode, int32_t index, intptr_t value, void *ptr, float opt);

  vst::AEffect *effect;
  vst::HostCallback hostCallback;
  HostEventStaging hostEvents;
};

// Copies the MIDI events of a host's events block into the instance's incoming queue.
void takeEvents(MidiQueue &midiIn, const vst::VstEvents *events);

} // namespace tov
