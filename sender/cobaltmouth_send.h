// Cobaltmouth Send: publishes its stereo input on one bus of the audio link, so a
// Cobaltmouth instance in this or another process can use it as its carrier.
#pragma once

#include "framework/plugin.h"
#include "link/link_layout.h"

namespace cobaltmouth {

class CobaltmouthSend : public tov::Plugin {
public:
  enum ParamIndex : int { kBus, kLevel, kOutput, kParamCount };
  enum OutputMode : int { kPass, kMute };

  // Opens the process-wide link segment; without one the plug-in still passes audio.
  CobaltmouthSend();
  // Publishes into `segment` (null: publish nothing).
  explicit CobaltmouthSend(audiolink::LinkSegment *segment);
  ~CobaltmouthSend() override;

  // Audio thread before render: the next block applies the level without a ramp.
  void prepare(int maxBlockSize, double sampleRate) override;
  void reset() override;
  // Audio thread: publishes the input scaled by the level, writes the own output.
  void render(const tov::ProcessBlock &block) override;

  audiolink::LinkSegment *segment() const { return segment_; }

private:
  void publishPiece(int bus, const float *left, const float *right, int offset, int frames,
                    float gainFrom, float gainStep, const tov::ProcessBlock &block);
  void writeOutput(const tov::ProcessBlock &block, bool mute) const;

  audiolink::LinkSegment *segment_;
  // Level reached at the end of the last block; a change ramps from it over one block.
  float lastGain_ = 1.0f;
  bool gainSettled_ = false;
  // The scaled piece being published; fixed storage, so publishing allocates nothing.
  float scaledLeft_[audiolink::kSlotFrames];
  float scaledRight_[audiolink::kSlotFrames];
};

} // namespace cobaltmouth
