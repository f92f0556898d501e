// The block driver: one host process call becomes preparation and reset when due, one
// block record with sorted MIDI input and host transport, one render call, the output
// gain and the sending of MIDI output. Everything here runs on the audio thread and
// allocates nothing: the queues and the host event staging live in the instance.
#include <algorithm>
#include <atomic>
#include <utility>

#include "host/entry.h"
#include "host/fp_mode.h"

namespace tov {

namespace {

// Transport fields the host is asked for: musical position, tempo, bar start, cycle and
// time signature.
constexpr intptr_t kTimeRequestMask = vst::kVstPpqPosValid | vst::kVstTempoValid |
                                      vst::kVstBarsValid | vst::kVstCyclePosValid |
                                      vst::kVstTimeSigValid;
static_assert(kTimeRequestMask == 0x3E00);

// Stable sort by frame offset: a message moves in front of another only when its offset is
// strictly smaller, so equal offsets keep their arrival order. Messages usually arrive in
// order, which one pass finds; otherwise a bottom-up merge sort, O(n log n), through a
// scratch array on the stack (8 KiB for a full queue), so nothing is allocated.
void sortByOffset(MidiQueue &queue) {
  const int32_t count = queue.count;
  int32_t sortedPrefix = 1;
  while (sortedPrefix < count &&
         queue.messages[sortedPrefix - 1].frameOffset <= queue.messages[sortedPrefix].frameOffset)
    ++sortedPrefix;
  if (sortedPrefix >= count) return;

  MidiMessage scratch[kMidiQueueCapacity];
  MidiMessage *from = queue.messages;
  MidiMessage *to = scratch;
  for (int32_t width = 1; width < count; width *= 2) {
    for (int32_t low = 0; low < count; low += 2 * width) {
      const int32_t middle = std::min(low + width, count);
      const int32_t high = std::min(low + 2 * width, count);
      int32_t left = low;
      int32_t right = middle;
      for (int32_t out = low; out < high; ++out) {
        const bool takeLeft =
            right >= high || (left < middle && from[left].frameOffset <= from[right].frameOffset);
        to[out] = takeLeft ? from[left++] : from[right++];
      }
    }
    std::swap(from, to);
  }
  if (from != queue.messages) std::copy(from, from + count, queue.messages);
}

// Messages meant for a later block play at the last frame of this one.
void clampOffsets(MidiQueue &queue, int32_t numFrames) {
  for (int32_t i = 0; i < queue.count; ++i) {
    if (queue.messages[i].frameOffset >= numFrames) queue.messages[i].frameOffset = numFrames - 1;
  }
}

void takeTransport(const vst::VstTimeInfo &time, ProcessBlock &block) {
  const int32_t f = time.flags;
  block.timeInfoValid = true;
  block.samplePosition = time.samplePos;
  block.playing = (f & vst::kVstTransportPlaying) != 0;
  block.cycleActive = (f & vst::kVstTransportCycleActive) != 0;
  block.recording = (f & vst::kVstTransportRecording) != 0;
  block.tempoValid = (f & vst::kVstTempoValid) != 0;
  if (block.tempoValid) block.tempo = time.tempo;
  block.ppqValid = (f & vst::kVstPpqPosValid) != 0;
  if (block.ppqValid) block.ppqPosition = time.ppqPos;
  if ((f & vst::kVstBarsValid) != 0) block.barStartPosition = time.barStartPos;
  if ((f & vst::kVstCyclePosValid) != 0) {
    block.cycleStartPosition = time.cycleStartPos;
    block.cycleEndPosition = time.cycleEndPos;
  }
  if ((f & vst::kVstTimeSigValid) != 0) {
    block.timeSigNumerator = time.timeSigNumerator;
    block.timeSigDenominator = time.timeSigDenominator;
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

// Hands the outgoing queue to the host as one events block, then empties it.
void sendMidiOut(Plugin &plugin) {
  MidiQueue &queue = plugin.midiOut;
  if (queue.count < 1 || !plugin.sendsMidi || plugin.hostCallback == nullptr ||
      plugin.effect == nullptr) {
    return;
  }
  HostEventStaging &staging = plugin.hostEvents;
  for (int32_t k = 0; k < queue.count; ++k) {
    const MidiMessage &message = queue.messages[k];
    vst::VstMidiEvent &record = staging.records[k];
    record = vst::VstMidiEvent{};
    record.type = vst::kVstMidiType;
    record.byteSize = sizeof(vst::VstMidiEvent);
    record.deltaFrames = message.frameOffset;
    for (int b = 0; b < 3; ++b) record.midiData[b] = static_cast<char>(message.data[b]);
    staging.addresses[k] = reinterpret_cast<vst::VstEvent *>(&record);
  }
  staging.header.numEvents = queue.count;
  staging.header.reserved = 0;
  for (int32_t k = 0; k < queue.count; ++k) staging.header.events[k] = staging.addresses[k];
  plugin.callHost(vst::audioMasterProcessEvents, 0, 0, &staging.header, 0.0f);
  queue.count = 0;
}

} // namespace

void processReplacing(vst::AEffect *effect, float **inputs, float **outputs, int32_t sampleFrames) {
  Plugin *plugin = pluginOf(effect);
  if (plugin == nullptr || sampleFrames < 1) return;
  try {
    plugin->runBlock(inputs, outputs, sampleFrames);
  } catch (...) {
    // A failed block still consumes its MIDI input: every message reaches one render call.
    plugin->midiIn.count = 0;
  }
}

void Plugin::runBlock(float **inputs, float **outputs, int numFrames) {
  const FlushToZeroScope flushToZero;

  if (!prepared) {
    prepare(hostBlockSize > 0 ? hostBlockSize : numFrames, hostSampleRate);
    prepared = true;
  }
  if (resetRequested.exchange(false, std::memory_order_acq_rel)) reset();
  if (numFrames > hostBlockSize) hostBlockSize = numFrames;

  ProcessBlock block;
  block.inputs = inputs;
  block.outputs = outputs;
  block.numInputs = numInputs;
  block.numOutputs = numOutputs;
  block.numFrames = numFrames;
  block.sampleRate = hostSampleRate;

  sortByOffset(midiIn);
  clampOffsets(midiIn, numFrames);
  block.events = midiIn.messages;
  block.numEvents = midiIn.count;

  const intptr_t answer = callHost(vst::audioMasterGetTime, 0, kTimeRequestMask, nullptr, 0.0f);
  if (answer != 0) takeTransport(*reinterpret_cast<const vst::VstTimeInfo *>(answer), block);

  clearOutputs(inputs, outputs, numInputs, numOutputs, numFrames);
  midiOut.count = 0;

  render(block);

  applyGain(outputs, numOutputs, numFrames, outputGain());
  midiIn.count = 0;
  sendMidiOut(*this);
}

} // namespace tov
