// SPDX-License-Identifier: MIT
#include "lv2/lv2_ports.h"

namespace tov::lv2 {

// Turns a plug-in's declared ports and its parameter and meter counts into consecutive port
// numbers, and turns a number back into a kind and a position. Both constructors end in the one
// taking PortCounts, so a layout built from a plug-in and one built from bare counts agree. locate
// tests the ranges that constructor filled in, and channelSymbol names the single channels of an
// audio range.
PortLayout::PortLayout(const Plugin &plugin)
    : PortLayout(PortCounts{plugin.ports().audioInputs, plugin.ports().audioOutputs,
                            plugin.ports().sidechain != nullptr, plugin.parameterCount(),
                            plugin.meterCount(), plugin.ports().midiOut}) {}

PortLayout::PortLayout(const PortCounts &counts)
    : audioIns(counts.audioIns > 0 ? counts.audioIns : 0),
      audioOuts(counts.audioOuts > 0 ? counts.audioOuts : 0),
      sidechains(counts.hasSidechain ? 2 : 0), parameters(counts.parameters), meters(counts.meters),
      hasSidechainSource(counts.hasSidechain), hasMidiOut(counts.sendsMidi) {
  // The order of these steps is the port numbering. With 2 inputs, 2 outputs, a sidechain, 10
  // parameters, no MIDI output and 1 meter: inputs 0-1, outputs 2-3, sidechain 4-5, parameters
  // 6-15, source 16, events 17, enabled 18, meter 19, count 20.
  uint32_t next = 0;
  firstAudioIn = next;
  next += static_cast<uint32_t>(audioIns);
  firstAudioOut = next;
  next += static_cast<uint32_t>(audioOuts);
  firstSidechain = next;
  next += static_cast<uint32_t>(sidechains);
  firstParameter = next;
  next += static_cast<uint32_t>(parameters);
  sidechainSource = next;
  if (hasSidechainSource) ++next;
  events = next++;
  midiOut = next;
  // Without MIDI output, midiOut holds the same number as enabled, so hasMidiOut has to be tested
  // before the number is used.
  if (hasMidiOut) ++next;
  enabled = next++;
  firstMeter = next;
  next += static_cast<uint32_t>(meters);
  count = next;
}

bool PortLayout::locate(uint32_t index, PortKind &kind, int32_t &position) const {
  const auto within = [index](uint32_t first, int32_t n) {
    // An empty range matches nothing, although its first number is also that of the next port.
    return index >= first && index < first + static_cast<uint32_t>(n);
  };
  if (within(firstAudioIn, audioIns)) {
    kind = PortKind::AudioIn;
    position = static_cast<int32_t>(index - firstAudioIn);
  } else if (within(firstAudioOut, audioOuts)) {
    kind = PortKind::AudioOut;
    position = static_cast<int32_t>(index - firstAudioOut);
  } else if (within(firstSidechain, sidechains)) {
    kind = PortKind::Sidechain;
    position = static_cast<int32_t>(index - firstSidechain);
  } else if (within(firstParameter, parameters)) {
    kind = PortKind::Parameter;
    position = static_cast<int32_t>(index - firstParameter);
  } else if (hasSidechainSource && index == sidechainSource) {
    kind = PortKind::SidechainSource;
    position = 0;
  } else if (index == events) {
    kind = PortKind::Events;
    position = 0;
  } else if (hasMidiOut && index == midiOut) {
    kind = PortKind::MidiOut;
    position = 0;
  } else if (index == enabled) {
    kind = PortKind::Enabled;
    position = 0;
  } else if (within(firstMeter, meters)) {
    kind = PortKind::Meter;
    position = static_cast<int32_t>(index - firstMeter);
  } else {
    return false;
  }
  return true;
}

std::string channelSymbol(std::string_view prefix, int32_t channel, int32_t count) {
  std::string base(prefix);
  if (count == 1) return base;
  if (count == 2) return base + (channel == 0 ? "_l" : "_r");
  return base + "_" + std::to_string(channel + 1);
}

} // namespace tov::lv2
