// SPDX-License-Identifier: MIT
// Cobaltmouth Send: publishes its stereo input on one bus of the audio link, so a
// Cobaltmouth instance in this or another process can use it as its carrier.
#pragma once

#include "framework/plugin.h"
#include "publisher/bus_publisher.h"

namespace cobaltmouth {

class CobaltmouthSend : public tov::Plugin {
public:
  enum ParamIndex : int { kBus, kLevel, kOutput, kParamCount };
  enum OutputMode : int { kPass, kMute };

  // Holds the process-wide link segment; without one the plug-in still passes audio.
  // Publishes only while switched on and holding the claim on its bus (or no claim can be
  // made).
  CobaltmouthSend();
  // Publishes into `segment` (null: publish nothing).
  explicit CobaltmouthSend(audiolink::LinkSegment *segment);
  ~CobaltmouthSend() override;

  // Audio thread before render: the next block applies the level without a ramp.
  void prepare(int maxBlockSize, double sampleRate) override;
  void reset() override;
  // Any thread: a change of the bus moves the claim to the new one while switched on.
  void parameterChanged(int index, float plainValue) override;
  // Host thread: the bus is claimed from switch-on to switch-off, so an instance the host
  // keeps switched off leaves it to another sender.
  void switchedOn() override;
  void switchedOff() override;
  // Audio thread: publishes the input scaled by the level, writes the own output.
  void render(const tov::ProcessBlock &block) override;

  audiolink::LinkSegment *segment() const { return publisher_.segment(); }
  // The bus this instance publishes on, 0 while switched off or another sender holds its bus.
  int publishingBus() const { return publisher_.publishingBus(); }

private:
  // Identity and parameters: what every constructor does.
  void describe();
  void writeOutput(const tov::ProcessBlock &block, bool mute) const;
  int currentBus() const;

  audiolink::LinkSegmentHold linkHold_;
  audiolink::BusPublisher publisher_;
  // A change of the level ramps over one block.
  audiolink::LevelRamp ramp_;
  // The scaled piece being published; fixed storage, so publishing allocates nothing.
  float scaledLeft_[audiolink::kSlotFrames];
  float scaledRight_[audiolink::kSlotFrames];
};

} // namespace cobaltmouth
