// SPDX-License-Identifier: MIT
// The VST binding's calls to the host: automation and display notices, the transport
// request of every block and the sending of MIDI output. The last two run on the audio
// thread and allocate nothing: the staging records live in the binding.
#include "vst2/vst_binding.h"

namespace tov {

namespace {

// Transport fields the host is asked for: musical position, tempo, bar start, cycle and
// time signature.
constexpr intptr_t kTimeRequestMask = vst::kVstPpqPosValid | vst::kVstTempoValid |
                                      vst::kVstBarsValid | vst::kVstCyclePosValid |
                                      vst::kVstTimeSigValid;
static_assert(kTimeRequestMask == 0x3E00);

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

} // namespace

intptr_t VstBinding::callHost(int32_t opcode, int32_t index, intptr_t value, void *ptr, float opt) {
  if (hostCallback == nullptr || effect == nullptr) return 0;
  return hostCallback(effect, opcode, index, value, ptr, opt);
}

void VstBinding::parameterAutomated(int index, float normalized) {
  callHost(vst::audioMasterAutomate, index, 0, nullptr, normalized);
}

void VstBinding::displayChanged() { callHost(vst::audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f); }

void VstBinding::readTransport(ProcessBlock &block) {
  const intptr_t answer = callHost(vst::audioMasterGetTime, 0, kTimeRequestMask, nullptr, 0.0f);
  if (answer != 0) takeTransport(*reinterpret_cast<const vst::VstTimeInfo *>(answer), block);
}

// Hands the outgoing queue to the host as one events block.
bool VstBinding::sendMidi(const MidiQueue &queue) {
  if (hostCallback == nullptr || effect == nullptr) return false;
  HostEventStaging &staging = hostEvents;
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
  callHost(vst::audioMasterProcessEvents, 0, 0, &staging.header, 0.0f);
  return true;
}

} // namespace tov
