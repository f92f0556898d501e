// SPDX-License-Identifier: MIT
// Cobaltmouth Carrier: an instrument played by MIDI or by the voice on its audio input,
// which publishes what it plays on one bus of the audio link, so a Cobaltmouth on that bus
// vocodes with it. With the microphone passed through, carrier and vocoder share a track.
#pragma once

#include "carrier/follow_control.h"
#include "carrier/harmony.h"
#include "carrier/pitch_tracker.h"
#include "carrier/vibrato.h"
#include "carrier/voice_bank.h"
#include "framework/plugin.h"
#include "publisher/bus_publisher.h"

namespace cobaltmouth::carrier {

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
  // Audio thread: plays the block's MIDI at its frame offsets (or follows the input's
  // pitch), publishes the sound and writes it, the input or silence to the outputs.
  // Allocates nothing, takes no lock, throws nothing.
  void render(const tov::ProcessBlock &block) override;

  audiolink::LinkSegment *segment() const { return publisher_.segment(); }
  const VoiceBank &voices() const { return voices_; }
  // The bus this instance publishes on, 0 while switched off or another sender holds its bus.
  int publishingBus() const { return publisher_.publishingBus(); }

private:
  // Identity, parameters and programs: every constructor's.
  void describe();
  int currentBus() const;
  VoiceSettings readSettings() const;
  FollowSettings readFollowSettings() const;
  VibratoSettings readVibratoSettings() const;
  void takeMidi(const tov::MidiMessage &message, PlayMode mode);
  // The input's mono mix of frames [offset, offset + frames) into mono_.
  void mixInput(const tov::ProcessBlock &block, int offset, int frames);
  void renderPiece(const tov::ProcessBlock &block, int offset, int frames, int &nextEvent);
  void writeOutputs(const tov::ProcessBlock &block, int offset, int frames);

  audiolink::LinkSegmentHold linkHold_;
  audiolink::BusPublisher publisher_;
  VoiceBank voices_;
  PitchTracker tracker_;
  FollowControl follow_;
  HeldChord chord_;
  Vibrato vibrato_;
  FollowSettings followSettings_;
  VibratoSettings vibratoSettings_;
  PlayMode lastMode_ = PlayMode::Keys;
  int lastUnison_ = 1;
  int sinceFollowUpdate_ = 0;
  bool wasSilent_ = true;
  // A change of the level ramps over one block.
  audiolink::LevelRamp ramp_;
  // The piece being rendered and published, in stereo; fixed storage, so rendering
  // allocates nothing.
  float pieceLeft_[audiolink::kSlotFrames];
  float pieceRight_[audiolink::kSlotFrames];
  float mono_[audiolink::kSlotFrames];
};

} // namespace cobaltmouth::carrier
