// SPDX-License-Identifier: MIT
// Cobaltmouth: the stereo vocoder plug-in class.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/plugin.h"
#include "link/link_reader.h"
#include "vocoder/band_levels.h"
#include "vocoder/derived_settings.h"
#include "vocoder/engine_state.h"
#include "vocoder/vocode_frames.h"

namespace cobaltmouth {

// Frames of carrier one link read delivers: render works in pieces of this size.
inline constexpr int kCarrierFrames = audiolink::kSlotFrames;
// The band and peak meters refresh once per block, and after blocks shorter than this once
// every this many frames (some 45 times a second): their levels cost that little.
inline constexpr int kMeterRefreshFrames = 1024;

class Cobaltmouth : public tov::Plugin {
public:
  // Reads its carrier from the process-wide link segment.
  Cobaltmouth();
  // Reads from `segment` (null: no link; a carrier comes only from the host).
  explicit Cobaltmouth(audiolink::LinkSegment *segment);
  ~Cobaltmouth() override;

  // Host or audio thread, while not prepared: takes the block size and sample rate and
  // resets. The carrier buffers hold one link slot whatever the block size, so they are
  // allocated once; when that fails the instance stays unprepared in effect: render writes
  // nothing until a later prepare succeeds.
  void prepare(int maxBlockSize, double sampleRate) override;
  // Host thread at switch-on, audio thread on request: clears every running state.
  void reset() override;
  // Audio thread: vocodes one block against the host's carrier when the block carries one,
  // else against the link bus. Allocates nothing, takes no lock, throws nothing.
  void render(const tov::ProcessBlock &block) override;

  // The process's link segment, held while the instance lives (nothing held when the
  // instance was given a segment of its own).
  audiolink::LinkSegmentHold linkHold;
  // Engine state. The band slots and the microphone path are held as the kernel runs them.
  audiolink::LinkReader linkReader{linkHold.segment};
  BandState bandState;
  MicState micState;
  std::vector<float> carrierLeft;
  std::vector<float> carrierRight;
  float sampleRate = 44100.0f;
  int32_t designedBands = 0;
  // The filters hold the design for designedBands, designedFormant and designedFocus.
  bool designCurrent = false;
  float designedFormant = 0.0f;
  float designedFocus = 0.0f;
  int32_t maxBlockSize = 512;
  bool holdActive = false;
  // With a carrier the host hands over only while it sounds: how far the carrier has gone
  // over from the host's to the link bus's (0 the host's, 1 the bus's).
  float towardsBus = 0.0f;

  // What render derived from the parameters, and the parameter change count it was derived
  // at; prepare marks it stale, since it depends on the sample rate too.
  BlockSettings settings;
  uint32_t settingsChanges = 0;
  bool settingsCurrent = false;

  // The meters' levels between refreshes: the largest carrier, input and output samples and
  // the frames since the last refresh (the first block after a reset refreshes).
  struct MeterPeaks {
    float carrier = 0.0f;
    float input = 0.0f;
    float output = 0.0f;
    int frames = 0;
  } meterPeaks{0.0f, 0.0f, 0.0f, kMeterRefreshFrames};
  // What the carrier sections' states say about their levels, for the current design.
  RingingCoefficients ringing;

  // The frame kernel render runs: the fastest this processor has.
  VocodeBlock vocodeBlock = fastestVocodeBlock();

private:
  // Identity, parameters, programs and the reader's start state: what every constructor does.
  void describe();
  // The carrier of one piece when the host's carrier counts only while it sounds: the
  // host's while it has a signal, else the link bus's while that is live, crossfaded over
  // 10 ms. Sets the piece's carrier channels; true when the bus is what is heard.
  bool carrierWhileSounding(const float *hostLeft, const float *hostRight, int frames,
                            const audiolink::ReadTransport &transport, FrameChannels &piece);
  void designBands(int bands, float formantSemitones, float focusFraction);
  // Audio thread, after a block: takes the block's input and output peaks, and every
  // kMeterRefreshFrames the levels into the meters.
  void publishMeters(const FrameChannels &channels, int frames);
};

} // namespace cobaltmouth
