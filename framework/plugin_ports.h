// SPDX-License-Identifier: MIT
// The ports a plug-in declares: its audio inputs and outputs, an optional sidechain pair,
// MIDI in and out. Each binding maps them to its format's ports; the names and comments
// here are the texts hosts show.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tov {

// Where a plug-in with a sidechain takes that audio from, as the host chooses it (LV2: a
// control port; VST hands over no sidechain, so there it is always the plug-in's own).
enum class SidechainSource : int {
  Sidechain = 0, // the host's sidechain, silence when it is not connected
  Own = 1,       // the plug-in's own source
  Auto = 2,      // the sidechain while it sounds, else the plug-in's own source
};

// A stereo pair of inputs beside the main ones, optional for the host to connect.
struct SidechainPorts {
  std::string_view symbol;  // port symbols: <symbol>_l, <symbol>_r
  std::string_view name;    // port names: "<name> L", "<name> R"
  std::string_view comment; // one line on the ports
  // The control port choosing the source: its symbol, name, comment and the texts of the
  // three choices in SidechainSource order.
  std::string_view sourceSymbol;
  std::string_view sourceName;
  std::string_view sourceComment;
  std::span<const std::string_view> sourceChoices;
};

struct PluginPorts {
  int32_t audioInputs = 2;
  int32_t audioOutputs = 2;
  // One line on the main inputs and on the main outputs.
  std::string_view inputComment = "Audio input";
  std::string_view outputComment = "Audio output";
  // Null when the plug-in has none; the record outlives the plug-in (a constant).
  const SidechainPorts *sidechain = nullptr;
  bool midiIn = false;
  bool midiOut = false;
};

} // namespace tov
