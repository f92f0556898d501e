// SPDX-License-Identifier: MIT
// runBlock, the block steps of every format. Everything here runs on the audio thread and
// allocates nothing: the queues live in the instance, the block record on the stack.
#include "framework/binding/run_block.h"

#include <atomic>

#include "framework/binding/midi_intake.h"
#include "framework/fp_mode.h"

namespace tov {

namespace {

// Messages meant for a later block play at the last frame of this one.
void clampOffsets(MidiQueue &queue, int32_t numFrames) {
  for (int32_t i = 0; i < queue.count; ++i) {
    if (queue.messages[i].frameOffset >= numFrames) queue.messages[i].frameOffset = numFrames - 1;
  }
}

bool isInPlace(const float *output, float *const *inputs, int32_t numInputs) {
  if (inputs == nullptr) return false;
  for (int32_t j = 0; j < numInputs; ++j) {
    if (inputs[j] == output) return true;
  }
  return false;
}

void clearOutputs(float *const *inputs, float *const *outputs, int32_t numInputs,
                  int32_t numOutputs, int32_t numFrames) {
  if (outputs == nullptr) return;
  for (int32_t i = 0; i < numOutputs; ++i) {
    float *out = outputs[i];
    if (out == nullptr || isInPlace(out, inputs, numInputs)) continue;
    for (int32_t k = 0; k < numFrames; ++k) out[k] = 0.0f;
  }
}

void applyGain(float *const *outputs, int32_t numOutputs, int32_t numFrames, float gain) {
  if (gain == 1.0f || outputs == nullptr) return;
  for (int32_t i = 0; i < numOutputs; ++i) {
    float *out = outputs[i];
    if (out == nullptr) continue;
    for (int32_t k = 0; k < numFrames; ++k) out[k] *= gain;
  }
}

} // namespace

void PluginControl::prepareForBlock(int32_t frames) {
  if (!state_.prepared) {
    plugin_.prepare(state_.blockSize > 0 ? state_.blockSize : frames, state_.sampleRate);
    state_.prepared = true;
  }
  if (state_.resetRequested.exchange(false, std::memory_order_acq_rel)) plugin_.reset();
  if (frames > state_.blockSize) state_.blockSize = frames;
}

void runBlock(Plugin &plugin, const BlockAudio &audio) {
  const FlushToZeroScope flushToZero;
  const int32_t numFrames = audio.numFrames;
  PluginControl control(plugin);
  control.prepareForBlock(numFrames);

  const PluginPorts &ports = plugin.ports();
  ProcessBlock block;
  block.inputs = audio.inputs;
  block.outputs = audio.outputs;
  block.numInputs = ports.audioInputs;
  block.numOutputs = ports.audioOutputs;
  block.numFrames = numFrames;
  block.sampleRate = control.sampleRate();
  block.sidechainLeft = audio.sidechainLeft;
  block.sidechainRight = audio.sidechainRight;
  block.sidechainWhileSounding = audio.sidechainWhileSounding;

  MidiQueue &midiIn = control.midiIn();
  sortByOffset(midiIn);
  clampOffsets(midiIn, numFrames);
  block.events = midiIn.messages;
  block.numEvents = midiIn.count;

  HostBinding *binding = control.binding();
  if (binding != nullptr) binding->readTransport(block);

  clearOutputs(audio.inputs, audio.outputs, ports.audioInputs, ports.audioOutputs, numFrames);
  MidiQueue &midiOut = control.midiOut();
  midiOut.count = 0;

  plugin.render(block);

  applyGain(audio.outputs, ports.audioOutputs, numFrames, plugin.outputGain());
  midiIn.count = 0;
  if (midiOut.count > 0 && ports.midiOut && binding != nullptr && binding->sendMidi(midiOut)) {
    midiOut.count = 0;
  }
}

} // namespace tov
