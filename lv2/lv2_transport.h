// SPDX-License-Identifier: MIT
// The host's transport as LV2 hosts tell it: time:Position objects when something
// changes, the plug-in counting on from the last one between them.
#pragma once

#include <lv2/atom/atom.h>

#include "framework/process_block.h"
#include "lv2/lv2_uris.h"

namespace tov::lv2 {

class Transport {
public:
  // Audio thread: takes what a time:Position object states; `offset` is the frame of the
  // block it arrived at, so the position is moved back to the block's start.
  void take(const Uris &uris, const LV2_Atom_Object *position, int64_t offset, double rate);
  // Audio thread: the transport fields of a block starting at the current position.
  void fill(ProcessBlock &block) const;
  // Audio thread: moves the position on by `frames` at the current speed.
  void advance(double frames, double rate);

  bool known = false;
  double frame = 0.0;
  double speed = 0.0;
  bool tempoKnown = false;
  double beatsPerMinute = 120.0;
  bool meterKnown = false;
  double beatsPerBar = 4.0;
  int beatUnit = 4;
  bool barKnown = false;
  double bar = 0.0;
  double barBeat = 0.0;
};

} // namespace tov::lv2
