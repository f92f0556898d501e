// SPDX-License-Identifier: MIT
// One LV2 instance of any tov::Plugin: the descriptor's entry points, the port buffers the
// host connects and the binding the plug-in reaches its host through.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/binding/plugin_control.h"
#include "framework/plugin.h"
#include "lv2/atom_sequence_io.h"
#include "lv2/bypass_fade.h"
#include "lv2/lv2_ports.h"
#include "lv2/lv2_transport.h"
#include "lv2/lv2_uris.h"

namespace tov::lv2 {

using PluginFactory = Plugin *(*)();

// A descriptor and the factory of its plug-in class; instantiate finds the factory
// through the descriptor the host passes back.
struct Entry {
  LV2_Descriptor descriptor;
  PluginFactory factory;
};

// What the plug-in asks of an LV2 host: the transport comes from time:Position events,
// MIDI output goes to the MIDI output port; automation and display notices have no
// counterpart (the host owns the control ports).
class Lv2Binding final : public HostBinding {
public:
  void parameterAutomated(int, float) override {}
  void displayChanged() override {}
  void readTransport(ProcessBlock &block) override { transport.fill(block); }
  bool sendMidi(const MidiQueue &queue) override;

  Transport transport;
  const Uris *uris = nullptr;
  // The output sequence of the current block and where in the block the piece starts.
  SequenceWriter midiOut;
  int32_t pieceStart = 0;
};

class Instance {
public:
  // Host thread. Null when the class cannot be constructed or the host lacks urid:map.
  static Instance *create(PluginFactory factory, double sampleRate,
                          const LV2_Feature *const *features) noexcept;

  void connect(uint32_t port, void *data);
  // Host thread: the switch-on sequence, which prepares the plug-in (allocating) so that
  // run never has to.
  void activate();
  // Host thread: the switch-off.
  void deactivate();
  // Audio thread: one host block, of any length, in pieces of a fixed length. Allocates
  // nothing, takes no lock, throws nothing.
  void run(uint32_t frames) noexcept;
  // Host thread, after a state restore: the values the control ports hold now are taken
  // as already applied, so only later changes override what the state set.
  void keepPortValues();

  std::unique_ptr<Plugin> plugin;
  Lv2Binding *binding = nullptr; // owned by the plug-in
  Uris uris;

private:
  Instance(std::unique_ptr<Plugin> plugin, PortLayout layout);
  // Audio thread, after a block: the meters' values into their ports.
  void giveMeterPorts();
  void takeParameterPorts();
  void takeEvents(int32_t frames);
  // The sidechain's source as its control port holds it; an unconnected or unreadable
  // port is Auto, and a plug-in without a sidechain has only its own.
  SidechainSource sidechainSource() const;
  void startMidiOut();
  // Runs frames start .. start + frames of a block of `total` frames.
  void runPiece(int32_t start, int32_t frames, int32_t total, SidechainSource source);

  PortLayout layout_;
  std::vector<float *> audioIn_;
  std::vector<float *> audioOut_;
  const float *sidechainPort_[2] = {nullptr, nullptr};
  std::vector<const float *> parameterPorts_;
  std::vector<float *> meterPorts_;
  const float *sidechainSourcePort_ = nullptr;
  const float *enabledPort_ = nullptr;
  const void *eventsPort_ = nullptr; // sequences, at any 4-byte boundary
  void *midiOutPort_ = nullptr;

  // Audio thread state, sized before the first run (one piece long at most).
  std::vector<float> lastPortValue_;
  MidiQueue pendingMidi_;
  alignas(8) uint8_t positionCopy_[1024] = {}; // an aligned copy of a time:Position object
  std::vector<float *> pieceIn_;
  std::vector<float *> pieceOut_;
  std::vector<float> silentSidechain_;
  BypassFade bypass_;
};

// The descriptor functions, the same for every plug-in class.
LV2_Handle instantiate(const LV2_Descriptor *descriptor, double sampleRate, const char *bundlePath,
                       const LV2_Feature *const *features);
void connectPort(LV2_Handle handle, uint32_t port, void *data);
void activate(LV2_Handle handle);
void run(LV2_Handle handle, uint32_t frames);
void deactivate(LV2_Handle handle);
void cleanup(LV2_Handle handle);
const void *extensionData(const char *uri);

} // namespace tov::lv2

// Defines the library's exported lv2_descriptor for one plug-in class with URI `uri`.
#define TOV_DEFINE_LV2_ENTRY(PluginClass, uri)                                                     \
  extern "C" __attribute__((visibility("default"))) const LV2_Descriptor *lv2_descriptor(          \
      uint32_t index) {                                                                            \
    static const tov::lv2::Entry entry{                                                            \
        {uri, &tov::lv2::instantiate, &tov::lv2::connectPort, &tov::lv2::activate, &tov::lv2::run, \
         &tov::lv2::deactivate, &tov::lv2::cleanup, &tov::lv2::extensionData},                     \
        []() -> tov::Plugin * { return new PluginClass(); }};                                      \
    return index == 0 ? &entry.descriptor : nullptr;                                               \
  }
