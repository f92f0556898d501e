// SPDX-License-Identifier: MIT
// runBlock: the block steps every format shares. A binding turns its host's process call
// into one call of runBlock, after its own format's intake (MIDI, transport, parameter ports).
#pragma once

#include <cstdint>

#include "framework/binding/plugin_control.h"
#include "framework/plugin.h"

namespace tov {

// The audio of one block as the binding received it. The sidechain channels are set only
// when the host hands the plug-in its sidechain (see ProcessBlock).
struct BlockAudio {
  float *const *inputs = nullptr;
  float *const *outputs = nullptr;
  int32_t numFrames = 0;
  const float *sidechainLeft = nullptr;
  const float *sidechainRight = nullptr;
  bool sidechainWhileSounding = false; // see ProcessBlock
};

// Audio thread; numFrames is at least 1. With flush-to-zero on for the whole call:
// prepare if due, reset on request, the block record (sorted MIDI input, the transport
// the binding reads), the outputs cleared, render, the output gain, the incoming queue
// emptied, the outgoing queue handed to the binding. Render always sees separate buffers
// whatever the host shares: when an output overlaps an input, the sidechain or another
// output, render writes into the instance's scratch, in pieces of at most
// OutputScratch::kFrames, and each piece is copied to the host's outputs once rendered.
// Allocates nothing; what render throws leaves it (the binding's entry point is the
// firewall).
void runBlock(Plugin &plugin, const BlockAudio &audio);

} // namespace tov
