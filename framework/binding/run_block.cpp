// SPDX-License-Identifier: MIT
// runBlock, the block steps of every format. Everything here runs on the audio thread and
// allocates nothing: the queues live in the instance, the block record on the stack.
#include "framework/binding/run_block.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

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

bool overlaps(const float *a, const float *b, int32_t frames) {
  if (a == nullptr || b == nullptr) return false;
  const auto from = reinterpret_cast<uintptr_t>(a);
  const auto to = reinterpret_cast<uintptr_t>(b);
  const auto bytes = static_cast<uintptr_t>(frames) * sizeof(float);
  return from < to + bytes && to < from + bytes;
}

// Whether an output's buffer overlaps any other buffer of the block: an input (in place,
// crossed or not), the sidechain or another output. Writing it would then change what
// render still has to read, or what another output holds.
bool buffersShared(const BlockAudio &audio, int32_t numInputs, int32_t numOutputs) {
  if (audio.outputs == nullptr) return false;
  const int32_t frames = audio.numFrames;
  for (int32_t i = 0; i < numOutputs; ++i) {
    const float *out = audio.outputs[i];
    if (out == nullptr) continue;
    if (overlaps(out, audio.sidechainLeft, frames) || overlaps(out, audio.sidechainRight, frames))
      return true;
    for (int32_t j = 0; j < numInputs && audio.inputs != nullptr; ++j)
      if (overlaps(out, audio.inputs[j], frames)) return true;
    for (int32_t j = i + 1; j < numOutputs; ++j)
      if (overlaps(out, audio.outputs[j], frames)) return true;
  }
  return false;
}

void clearOutputs(float *const *outputs, int32_t numOutputs, int32_t numFrames) {
  if (outputs == nullptr) return;
  for (int32_t i = 0; i < numOutputs; ++i) {
    if (outputs[i] != nullptr) std::fill(outputs[i], outputs[i] + numFrames, 0.0f);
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

// The block record of frames start .. start + frames of `whole`: its channels moved on,
// the transport as it stands at the piece's first frame.
ProcessBlock pieceOf(const ProcessBlock &whole, int32_t start, int32_t frames) {
  ProcessBlock piece = whole;
  piece.numFrames = frames;
  if (piece.sidechainLeft != nullptr) piece.sidechainLeft += start;
  if (piece.sidechainRight != nullptr) piece.sidechainRight += start;
  if (whole.playing) {
    piece.samplePosition += start;
    if (whole.ppqValid && whole.tempoValid && whole.sampleRate > 0.0)
      piece.ppqPosition += start * whole.tempo / (60.0 * whole.sampleRate);
  }
  return piece;
}

// Renders a block whose outputs share buffers with what render reads: in pieces through
// the scratch, each copied to the host's outputs only after render has read all of that
// piece. Every message goes to the piece holding its frame, at its frame there; messages
// render queues are moved to their frame in the whole block. Buffers shared whole (as
// hosts share them) come out right at any length; a buffer that overlaps another only in
// part is right within one piece, since a piece written back may lie where a later one
// still reads.
void renderThroughScratch(Plugin &plugin, const ProcessBlock &whole, PluginControl &control) {
  OutputScratch &scratch = control.scratch();
  MidiQueue &midiIn = control.midiIn();
  MidiQueue &midiOut = control.midiOut();
  int32_t firstEvent = 0;
  for (int32_t start = 0; start < whole.numFrames; start += OutputScratch::kFrames) {
    const int32_t frames = std::min(whole.numFrames - start, OutputScratch::kFrames);
    ProcessBlock piece = pieceOf(whole, start, frames);
    piece.inputs = scratch.pieceInputs(whole.inputs, start);
    piece.outputs = scratch.pieceOutputs(whole.outputs, frames);
    int32_t endEvent = firstEvent;
    while (endEvent < midiIn.count && midiIn.messages[endEvent].frameOffset < start + frames) {
      midiIn.messages[endEvent].frameOffset -= start;
      ++endEvent;
    }
    piece.events = midiIn.messages + firstEvent;
    piece.numEvents = endEvent - firstEvent;
    firstEvent = endEvent;

    const int32_t queuedBefore = midiOut.count;
    plugin.render(piece);
    for (int32_t k = queuedBefore; k < midiOut.count; ++k) midiOut.messages[k].frameOffset += start;
    applyGain(piece.outputs, whole.numOutputs, frames, plugin.outputGain());
    scratch.copyOut(whole.outputs, start, frames);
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

  MidiQueue &midiOut = control.midiOut();
  midiOut.count = 0;

  if (buffersShared(audio, ports.audioInputs, ports.audioOutputs)) {
    renderThroughScratch(plugin, block, control);
  } else {
    clearOutputs(audio.outputs, ports.audioOutputs, numFrames);
    plugin.render(block);
    applyGain(audio.outputs, ports.audioOutputs, numFrames, plugin.outputGain());
  }
  midiIn.count = 0;
  if (midiOut.count > 0 && ports.midiOut && binding != nullptr && binding->sendMidi(midiOut)) {
    midiOut.count = 0;
  }
}

} // namespace tov
