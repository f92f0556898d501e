// SPDX-License-Identifier: MIT
// The render itself: block by block, the carrier published on the private link (or played
// by the instrument), the microphone through the plug-in, the output written.
#pragma once

#include <string>

#include "hostkit/hostkit.h"
#include "hostkit/stereo_bridge.h"
#include "link/link_layout.h"
#include "midi_carrier.h"
#include "sound_file.h"

namespace render {

struct RenderPlan {
  SoundFile &mic;
  SoundFile &carrier; // no file: the bus is left to the instrument, or silent
  SoundFile &out;
  const std::string &outPath;
  audiolink::LinkSegment *segment;
  int bus;
  int block;
  MidiCarrier *midiCarrier; // null: none
  bool follow;              // the instrument hears the microphone and passes it on
};

// Renders the whole microphone file through `instance` (switched on), showing the progress;
// dies when the output cannot be written.
void renderAll(const RenderPlan &plan, hostkit::Instance &instance, hostkit::RecordingHost &host,
               hostkit::StereoBridge &bridge);

} // namespace render
