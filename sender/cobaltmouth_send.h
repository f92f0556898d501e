// Cobaltmouth Send: publishes its stereo input on one bus of the audio link, so a
// Cobaltmouth instance in this or another process can use it as its carrier.
#pragma once

#include <atomic>

#include "framework/plugin.h"
#include "link/link_bus_claim.h"
#include "link/link_layout.h"
#include "link/link_reader.h"

namespace cobaltmouth {

class CobaltmouthSend : public tov::Plugin {
public:
  enum ParamIndex : int { kBus, kLevel, kOutput, kParamCount };
  enum OutputMode : int { kPass, kMute };

  // Holds the process-wide link segment; without one the plug-in still passes audio.
  // Publishes only while it holds the claim on its bus (or no claim can be made).
  CobaltmouthSend();
  // Publishes into `segment` (null: publish nothing).
  explicit CobaltmouthSend(audiolink::LinkSegment *segment);
  ~CobaltmouthSend() override;

  // Audio thread before render: the next block applies the level without a ramp.
  void prepare(int maxBlockSize, double sampleRate) override;
  void reset() override;
  // A change of the bus claims the new one.
  void parameterChanged(int index, float plainValue) override;
  // Audio thread: publishes the input scaled by the level, writes the own output.
  void render(const tov::ProcessBlock &block) override;

  audiolink::LinkSegment *segment() const { return segment_; }
  // The bus this instance publishes on, 0 while another sender holds its bus.
  int publishingBus() const { return publishingBus_.load(std::memory_order_acquire); }

private:
  // Identity and parameters, and the claim on the default bus: what every constructor does.
  void describe();
  void publishPiece(int bus, const float *left, const float *right, int offset, int frames,
                    float gainFrom, float gainStep, const tov::ProcessBlock &block);
  void writeOutput(const tov::ProcessBlock &block, bool mute) const;
  int currentBus() const;
  // Claims the wanted bus. A non-blocking fcntl or two, only when the bus changes or the
  // instance is prepared; concurrent callers leave the work to the one already inside.
  void updateClaim();

  audiolink::LinkSegmentHold linkHold_;
  audiolink::LinkSegment *segment_;
  audiolink::BusClaim claim_;
  std::atomic<int> wantedBus_{1};
  std::atomic<int> publishingBus_{0};
  std::atomic_flag claimBusy_ = ATOMIC_FLAG_INIT;
  // Level reached at the end of the last block; a change ramps from it over one block.
  float lastGain_ = 1.0f;
  bool gainSettled_ = false;
  // The scaled piece being published; fixed storage, so publishing allocates nothing.
  float scaledLeft_[audiolink::kSlotFrames];
  float scaledRight_[audiolink::kSlotFrames];
};

} // namespace cobaltmouth
