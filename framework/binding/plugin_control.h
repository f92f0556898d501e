// SPDX-License-Identifier: MIT
// What a format's binding does with a plug-in instance, and what it keeps there: the
// host's sample rate and block size, the prepared and reset flags, the MIDI queues, the
// chunk and descriptor buffers, the installed HostBinding, the output scratch. Bindings and the
// framework see this header; plug-in classes never do (the build's layer checks make sure).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/binding/host_binding.h"
#include "framework/binding/output_scratch.h"
#include "framework/midi_message.h"
#include "framework/mpe_settings.h"
#include "framework/plugin.h"

namespace tov {

// The binding's part of an instance; the instance owns it.
struct InstanceState {
  std::unique_ptr<HostBinding> binding;
  double sampleRate = 44100.0;
  int32_t blockSize = 128;
  bool prepared = false;
  std::atomic<bool> resetRequested{false};
  std::vector<uint8_t> chunk;
  std::string descriptorText;
  MidiQueue midiIn;
  MidiQueue midiOut;
  // Sized with the declared ports, so the audio thread never allocates it.
  OutputScratch scratch;
};

// A view of one instance for its binding; cheap to make wherever it is needed.
class PluginControl {
public:
  explicit PluginControl(Plugin &plugin) : plugin_(plugin), state_(*plugin.state_) {}

  // Host thread, while the binding creates the instance: how it reaches its host.
  void installBinding(std::unique_ptr<HostBinding> binding) { state_.binding = std::move(binding); }
  HostBinding *binding() const { return state_.binding.get(); }

  // Host thread: the host's sample rate and longest block; a change prepares the plug-in
  // again before its next block.
  void setSampleRate(double rate) {
    state_.sampleRate = rate;
    state_.prepared = false;
  }
  void setBlockSize(int32_t frames) {
    state_.blockSize = frames;
    state_.prepared = false;
  }
  double sampleRate() const { return state_.sampleRate; }
  int32_t blockSize() const { return state_.blockSize; }
  bool prepared() const { return state_.prepared; }

  // Host thread, at switch-on: prepare if needed, reset, empty the incoming MIDI queue,
  // switchedOn.
  void startUp();
  // Host thread, at switch-off.
  void switchOff() { plugin_.switchedOff(); }
  // Audio thread, at the start of a block of `frames`: prepare when due (for the host's
  // block size, or this block's when the host named none), then reset when requested, and
  // take a longer block than the host named as the new longest.
  void prepareForBlock(int32_t frames);

  // The fixed MIDI queues: the binding fills the incoming one before runBlock, which
  // empties it; render fills the outgoing one, which runBlock hands to the binding.
  MidiQueue &midiIn() const { return state_.midiIn; }
  MidiQueue &midiOut() const { return state_.midiOut; }
  // Where runBlock renders when the host's buffers overlap.
  OutputScratch &scratch() const { return state_.scratch; }
  // Audio thread, after a block that failed: its MIDI input counts as consumed all the same.
  void dropIncomingMidi() { state_.midiIn.count = 0; }

  // Host thread: the state chunk ("TOVP"), in a buffer the instance keeps until the next
  // write; reading one writes its values (but the locked ones) and requests a reset.
  const std::vector<uint8_t> &writeChunk();
  bool readChunk(const void *data, size_t size);
  // Host thread: the tool interface ('TOvs') and the MPE settings ('MPEs').
  int32_t descriptorRequest(int32_t request, void *ptr);
  int32_t mpeSettingsRequest(int32_t request, MpeSettings *record);
  // The chunk the last writeChunk wrote.
  const std::vector<uint8_t> &lastChunk() const { return state_.chunk; }
  // The descriptor text the last describe request wrote.
  const std::string &descriptorText() const { return state_.descriptorText; }
  // Any thread: true when a reset is due before the next render.
  bool resetRequested() const { return state_.resetRequested.load(std::memory_order_acquire); }
  void clearResetRequest() { state_.resetRequested.store(false, std::memory_order_release); }

private:
  Plugin &plugin_;
  InstanceState &state_;
};

} // namespace tov
