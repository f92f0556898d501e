// SPDX-License-Identifier: MIT
// What a plug-in that publishes on a link bus shares with every other: its two bus meters, the
// claim on its bus, the level ramp and the publishing of a block in pieces of one link slot.
// Cobaltmouth Send and Cobaltmouth Carrier both publish through it.
#pragma once

#include "framework/meter_descriptor.h"
#include "framework/plugin.h"
#include "framework/process_block.h"
#include "link/link_layout.h"
#include "link/link_reader.h"
#include "link/link_sender_claim.h"

namespace audiolink {

// What a publisher reports after every block: whether it publishes, and who holds its bus.
inline constexpr tov::MeterSpec kBusMeterTable[] = {
    {"busstatus", "Bus Status", "", 0, 2,
     "Publishing on its bus, waiting for the sender that holds it, or off", kSenderStatusTexts},
    {"busholder",
     "Bus Holder",
     "",
     0,
     4194304,
     "Process id of the sender holding the bus, 0 when none",
     {},
     true},
};

// A level that changes ramps from the one reached at the end of the last block to the new
// one over one block; the first block after a reset starts at the new level.
class LevelRamp {
public:
  // Audio thread, at the start of a block of `frames` frames (at least 1).
  void begin(float gain, int frames) {
    target_ = gain;
    from_ = settled_ ? last_ : gain;
    step_ = (gain - from_) / static_cast<float>(frames);
  }
  // The level at frame `frame` of the block.
  float at(int frame) const { return from_ + step_ * static_cast<float>(frame); }
  float step() const { return step_; }
  // At the end of the block: the next one ramps from here.
  void end() {
    last_ = target_;
    settled_ = true;
  }
  void restart() { settled_ = false; }

private:
  float target_ = 1.0f;
  float from_ = 1.0f;
  float step_ = 0.0f;
  float last_ = 1.0f;
  bool settled_ = false;
};

class BusPublisher {
public:
  // Host thread: publishes into `segment` (null: publish nothing); takes no claim yet.
  explicit BusPublisher(LinkSegment *segment) : segment_(segment), claim_(segment) {}

  // Construction: adds the two bus meters to `plugin`.
  void declareMeters(tov::Plugin &plugin);
  // Any thread: the bus (1 to 4) the claim moves to; atomics only.
  void want(int bus) { claim_.want(bus); }
  // Host thread: the bus is claimed from switch-on to switch-off, so an instance the host
  // keeps switched off leaves it to another sender.
  void switchOn() { claim_.switchOn(); }
  void switchOff() { claim_.switchOff(); }

  // Audio thread, once per block, before its pieces: renews the claim on `bus` (a waiting
  // publisher takes the bus here once free) and sets the bus meters of `plugin`. True when
  // this block is published.
  bool renew(int bus, tov::Plugin &plugin);
  // Audio thread: publishes frames [offset, offset + frames) of the block (at most one link
  // slot), with the block's transport position where it has one.
  void publishPiece(int bus, const float *left, const float *right, int offset, int frames,
                    const tov::ProcessBlock &block) const;

  LinkSegment *segment() const { return segment_; }
  // Any thread: the bus this instance publishes on, 0 while switched off or another sender
  // holds its bus.
  int publishingBus() const { return claim_.publishingBus(); }

private:
  LinkSegment *segment_;
  SenderClaim claim_;
  int firstMeter_ = 0;
};

} // namespace audiolink
