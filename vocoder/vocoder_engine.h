// SPDX-License-Identifier: MIT
// The vocoder's engine: the band filters and the microphone path as the frame kernels run
// them, the carrier it reads (the host's sidechain or a link bus) and the filter design,
// behind prepare, reset, render and the meters of the last block. Cobaltmouth owns one and
// hands it the settings its parameters derive to.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/process_block.h"
#include "link/link_reader.h"
#include "vocoder/band_levels.h"
#include "vocoder/derived_settings.h"
#include "vocoder/engine_state.h"
#include "vocoder/meter_table.h"
#include "vocoder/vocode_frames.h"

namespace cobaltmouth {

// Frames of carrier one link read delivers: render works in pieces of this size.
inline constexpr int kCarrierFrames = audiolink::kSlotFrames;
// The band and peak meters refresh once per block, and after blocks shorter than this once
// every this many frames (some 45 times a second): their levels cost that little.
inline constexpr int kMeterRefreshFrames = 1024;
// The meters from the microphone's first band to the output peak, in table order.
inline constexpr int kLevelMeterCount = kOutputPeakMeter + 1 - kMicBandMeter;

// What the engine reports after a block.
struct EngineMeters {
  // Where the carrier came from: the link reader's BusState, or kCarrierFromSidechain.
  float carrierStatus = 0.0f;
  // Whether the levels below are new this block (every kMeterRefreshFrames frames).
  bool levelsRefreshed = false;
  // Peak level of the carrier, in dB (kCarrierLevelFloorDb for silence).
  float carrierLevelDb = kCarrierLevelFloorDb;
  // Frames in the newest block the bus's sender published (0: none, or a host's sidechain).
  float carrierBlockFrames = 0.0f;
  // The band envelopes and ringing levels and the input and output peaks, in dB, for the
  // meters kMicBandMeter onwards.
  float levelsDb[kLevelMeterCount] = {};
};

class VocoderEngine {
public:
  // Reads its link carrier from `segment` (null: no link; a carrier comes only from the
  // host). Runs the fastest kernel this processor has.
  explicit VocoderEngine(audiolink::LinkSegment *segment);

  // Host or audio thread, while not prepared: takes the block size and sample rate and
  // resets. The carrier buffers hold one link slot whatever the block size, so they are
  // allocated once; when that fails render writes nothing until a later prepare succeeds.
  void prepare(int maxBlockSize, double sampleRate);
  // Host thread at switch-on, audio thread on request: clears every running state.
  void reset();
  // The rate the settings are to be derived at.
  float sampleRate() const { return sampleRate_; }
  // Audio thread: vocodes one block with `settings`, against the host's carrier when the
  // block carries one, else against the settings' link bus, in pieces of one link slot.
  // False when it wrote nothing: not prepared, or no microphone channel. Allocates
  // nothing, takes no lock, throws nothing.
  bool render(const BlockSettings &settings, const tov::ProcessBlock &block);
  // Audio thread, after a render that returned true: what that block found.
  const EngineMeters &meters() const { return meters_; }

  // The frame kernel render runs; tests and benchmarks choose one to compare them.
  VocodeBlock kernel() const { return vocodeBlock_; }
  void useKernel(VocodeBlock chosen) { vocodeBlock_ = chosen; }

private:
  // Vocodes frames [offset, offset + frames) of the block, raising `peaks` to its input,
  // carrier and output; false when a state it leaves is not finite.
  bool renderPiece(const BlockSettings &settings, const tov::ProcessBlock &block,
                   const FrameChannels &channels, int offset, int frames, bool &heardBus,
                   SignalPeaks &peaks);
  // The carrier of one piece when the host's carrier counts only while it sounds: the
  // host's while it has a signal, else the link bus's while that is live, crossfaded over
  // 10 ms. Sets the piece's carrier channels; true when the bus is what is heard.
  bool carrierWhileSounding(int bus, const float *hostLeft, const float *hostRight, int frames,
                            const audiolink::ReadTransport &transport, FrameChannels &piece);
  // Designs the filters again when the band count, formant or focus changed; takes the
  // envelopes Hold keeps when it switches on.
  void follow(const BlockSettings &settings);
  // After a block: takes the peaks the kernel saw in it, and every kMeterRefreshFrames the
  // levels into the meters.
  void takeLevels(const SignalPeaks &blockPeaks, int frames, int bands);

  audiolink::LinkReader linkReader_;
  // The band slots and the microphone path, held as the kernels run them.
  BandState bandState_;
  MicState micState_;
  std::vector<float> carrierLeft_;
  std::vector<float> carrierRight_;
  float sampleRate_ = 44100.0f;
  // The filters hold the design for designedBands_, designedFormant_ and designedFocus_.
  bool designCurrent_ = false;
  int32_t designedBands_ = 0;
  float designedFormant_ = 0.0f;
  float designedFocus_ = 0.0f;
  bool holdActive_ = false;
  // With a carrier the host hands over only while it sounds: how far the carrier has gone
  // over from the host's to the link bus's (0 the host's, 1 the bus's).
  float towardsBus_ = 0.0f;
  // The meters' levels between refreshes: the largest carrier, input and output samples and
  // the frames since the last refresh (the first block after a reset refreshes).
  struct MeterPeaks {
    float carrier = 0.0f;
    float input = 0.0f;
    float output = 0.0f;
    int frames = 0;
  } meterPeaks_{0.0f, 0.0f, 0.0f, kMeterRefreshFrames};
  // What the carrier sections' states say about their levels, for the current design.
  RingingCoefficients ringing_;
  EngineMeters meters_;
  VocodeBlock vocodeBlock_ = fastestVocodeBlock();
};

} // namespace cobaltmouth
