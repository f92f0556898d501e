// SPDX-License-Identifier: MIT
// Cobaltmouth Carrier: a MIDI-played instrument that publishes what it plays on one bus of
// the audio link, so a Cobaltmouth on that bus vocodes with it.
#pragma once

#include "carrier/voice_bank.h"
#include "framework/plugin.h"
#include "link/link_layout.h"
#include "link/link_reader.h"
#include "link/link_sender_claim.h"

namespace cobaltmouth::carrier {

inline constexpr double kHighestSampleRate = 768000.0;

class CobaltmouthCarrier : public tov::Plugin {
public:
  // Holds the process-wide link segment; without one the instrument still plays.
  // Publishes only while switched on and holding the claim on its bus (or no claim can be
  // made), as a sender does.
  CobaltmouthCarrier();
  // Publishes into `segment` (null: publish nothing).
  explicit CobaltmouthCarrier(audiolink::LinkSegment *segment);
  ~CobaltmouthCarrier() override;

  // Host or audio thread, while not prepared: takes the sample rate, silences every voice.
  void prepare(int maxBlockSize, double sampleRate) override;
  // Host thread at switch-on, audio thread on request: silences every voice.
  void reset() override;
  // Any thread: a change of the bus moves the claim to the new one while switched on.
  void parameterChanged(int index, float plainValue) override;
  // Host thread: the bus is claimed from switch-on to switch-off, so an instance the host
  // keeps switched off leaves it to another sender.
  void switchedOn() override;
  void switchedOff() override;
  // Audio thread: plays the block's MIDI at its frame offsets, publishes the sound and
  // writes it to the outputs unless muted. Allocates nothing, takes no lock, throws nothing.
  void render(const tov::ProcessBlock &block) override;

  audiolink::LinkSegment *segment() const { return segment_; }
  const VoiceBank &voices() const { return voices_; }
  // The bus this instance publishes on, 0 while switched off or another sender holds its bus.
  int publishingBus() const { return claim_.publishingBus(); }

private:
  // Identity, parameters and programs: every constructor's.
  void describe();
  int currentBus() const;
  VoiceSettings readSettings() const;
  void renderPiece(const tov::ProcessBlock &block, int offset, int frames, int &nextEvent);

  audiolink::LinkSegmentHold linkHold_;
  audiolink::LinkSegment *segment_;
  audiolink::SenderClaim claim_;
  VoiceBank voices_;
  // Level reached at the end of the last block; a change ramps from it over one block.
  float lastGain_ = 1.0f;
  bool gainSettled_ = false;
  // The piece being rendered and published; fixed storage, so rendering allocates nothing.
  float piece_[audiolink::kSlotFrames];
};

} // namespace cobaltmouth::carrier
