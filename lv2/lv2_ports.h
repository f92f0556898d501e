// SPDX-License-Identifier: MIT
// The LV2 port layout of a plug-in, derived from its declared ports and parameter table.
// The instance and the Turtle writer both take it from here, so the port indices the
// binary expects are the ones its description declares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/plugin.h"

namespace tov::lv2 {

enum class PortKind {
  AudioIn,
  AudioOut,
  Sidechain,
  Parameter,
  SidechainSource,
  Events,
  MidiOut,
  Enabled,
  Meter
};

// Every plug-in's last port, the host's bypass switch (lv2:enabled): 0 fades the outputs to
// the dry inputs, 1 back to the plug-in's own output.
inline constexpr const char *kEnabledSymbol = "enabled";
inline constexpr const char *kEnabledName = "Enabled";

// What the port layout follows from, for code that sees a plug-in's tables but not the
// plug-in (an editor).
struct PortCounts {
  int32_t audioIns = 0;
  int32_t audioOuts = 0;
  bool hasSidechain = false;
  int32_t parameters = 0;
  int32_t meters = 0;
  bool sendsMidi = false;
};

struct PortLayout {
  explicit PortLayout(const Plugin &plugin);
  explicit PortLayout(const PortCounts &counts);

  uint32_t firstAudioIn = 0;
  uint32_t firstAudioOut = 0;
  uint32_t firstSidechain = 0;
  uint32_t firstParameter = 0;
  // The control port choosing the sidechain's source (SidechainSource).
  uint32_t sidechainSource = 0;
  uint32_t events = 0;
  uint32_t midiOut = 0;
  uint32_t enabled = 0;
  // The meters' output control ports come last, after every port of the first release.
  uint32_t firstMeter = 0;
  uint32_t count = 0;

  int32_t audioIns = 0;
  int32_t audioOuts = 0;
  int32_t sidechains = 0; // 2 when the plug-in declares a sidechain, else 0
  int32_t parameters = 0;
  int32_t meters = 0;
  bool hasSidechainSource = false;
  bool hasMidiOut = false;

  // What port `index` is, and its position among the ports of that kind; false when the
  // index names no port.
  bool locate(uint32_t index, PortKind &kind, int32_t &position) const;
};

// The symbol of audio channel `channel` of `count` channels: "in_l"/"in_r" for a pair,
// "in" for one, "in_1" .. for more ("out_" and a sidechain's symbol alike).
std::string channelSymbol(std::string_view prefix, int32_t channel, int32_t count);

} // namespace tov::lv2
