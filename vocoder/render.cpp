// SPDX-License-Identifier: MIT
// VocoderEngine::render: one host block through the vocoder. Audio thread only: nothing here
// allocates, locks or throws.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "vocoder/band_levels.h"
#include "vocoder/derived_settings.h"
#include "vocoder/meter_table.h"
#include "vocoder/vocode_frames.h"
#include "vocoder/vocoder_engine.h"

namespace cobaltmouth {

// Runs a host block in pieces through the frame kernel. render picks the channels, lets follow
// bring filters and hold up to date, then has renderPiece choose each piece's carrier and call the
// kernel; peaks gather over the pieces and takeLevels turns them into meters. Filter, envelope and
// crossfade state carries over from piece to piece and block to block, so pieces must run in
// order.
void VocoderEngine::follow(const BlockSettings &settings) {
  const int bands = settings.frame.bands;
  // Exact comparison is enough, since the settings stay the same until a parameter or the rate
  // changes; the design is then not repeated every block.
  if (!designCurrent_ || bands != designedBands_ || settings.formantSemitones != designedFormant_ ||
      settings.focusFraction != designedFocus_) {
    designBands(bandState_.bandFilters, micState_.detectorHighPass, micState_.hissHighPass,
                sampleRate_, bands, settings.formantSemitones, settings.focusFraction);
    designCurrent_ = true;
    designedBands_ = bands;
    designedFormant_ = settings.formantSemitones;
    designedFocus_ = settings.focusFraction;
    // The carrier's four sections of a band share one design.
    ringing_ = ringingCoefficients(bandState_.bandFilters.banks[kCarrierLeftSecond]);
  }
  // Levels are captured only as Hold goes from off to on; copying on later blocks would let the
  // held levels move.
  if (settings.frame.hold && !holdActive_)
    for (int j = 0; j < bands; ++j) bandState_.heldEnv[j] = bandState_.bandEnv[j];
  holdActive_ = settings.frame.hold;
}

// Returns false, with outputs and meters untouched, when the engine has no carrier buffers yet or
// there is no microphone channel.
bool VocoderEngine::render(const BlockSettings &settings, const tov::ProcessBlock &block) {
  // Channels; a null pointer from the host is a missing channel.
  const float *input0 = block.inputs != nullptr && block.numInputs >= 1 ? block.inputs[0] : nullptr;
  const float *input1 = block.inputs != nullptr && block.numInputs >= 2 ? block.inputs[1] : nullptr;
  if (carrierLeft_.empty() || (input0 == nullptr && input1 == nullptr)) return false;
  FrameChannels channels;
  channels.micLeft = input0 != nullptr ? input0 : input1;
  // With one input present, both sides read the same samples.
  channels.micRight = input1 != nullptr ? input1 : channels.micLeft;
  channels.outLeft = block.outputs != nullptr && block.numOutputs >= 1 ? block.outputs[0] : nullptr;
  channels.outRight =
      block.outputs != nullptr && block.numOutputs >= 2 ? block.outputs[1] : nullptr;

  follow(settings);

  // One failed piece marks the whole block; the rest still run, and the reset waits until the
  // levels are taken.
  bool statesFinite = true;
  // A block is vocoded in pieces of one link slot; the reader follows the bus as a stream,
  // so the pieces take its frames in order whatever size the sender's blocks have.
  const bool hostCarrier = block.sidechainLeft != nullptr || block.sidechainRight != nullptr;
  // Announced once with the full block length, before any piece reads, and only if the bus may be
  // read at all.
  if (!hostCarrier || block.sidechainWhileSounding) linkReader_.beginHostBlock(block.numFrames);
  bool heardBus = false;
  SignalPeaks blockPeaks;
  for (int offset = 0; offset < block.numFrames; offset += kCarrierFrames) {
    // The last piece takes the remainder; a block of no frames runs no piece.
    const int frames = std::min(block.numFrames - offset, kCarrierFrames);
    if (!renderPiece(settings, block, channels, offset, frames, heardBus, blockPeaks))
      statesFinite = false;
  }

  const bool fromSidechain = hostCarrier && !heardBus;
  meters_.carrierStatus =
      fromSidechain ? kCarrierFromSidechain : static_cast<float>(linkReader_.lastState());
  meters_.carrierBlockFrames =
      fromSidechain ? 0.0f : static_cast<float>(linkReader_.newestBlockFrames());
  takeLevels(blockPeaks, block.numFrames, settings.frame.bands);

  // Input so large that a filter overflowed must not leave the engine stuck at NaN.
  if (!statesFinite) reset();
  return true;
}

bool VocoderEngine::renderPiece(const BlockSettings &settings, const tov::ProcessBlock &block,
                                const FrameChannels &channels, int offset, int frames,
                                bool &heardBus, SignalPeaks &peaks) {
  FrameChannels piece = channels;
  piece.micLeft += offset;
  piece.micRight += offset;
  if (piece.outLeft != nullptr) piece.outLeft += offset;
  if (piece.outRight != nullptr) piece.outRight += offset;
  // The position moves on with the offset, so each piece reads the bus at its own place in the
  // timeline.
  const audiolink::ReadTransport transport{block.timeInfoValid, block.playing,
                                           block.samplePosition + offset};
  const bool hostCarrier = block.sidechainLeft != nullptr || block.sidechainRight != nullptr;
  if (hostCarrier) {
    // A carrier with one channel feeds both sides.
    const float *left = block.sidechainLeft != nullptr ? block.sidechainLeft : block.sidechainRight;
    const float *right =
        block.sidechainRight != nullptr ? block.sidechainRight : block.sidechainLeft;
    piece.carrierLeft = left + offset;
    piece.carrierRight = right + offset;
    // The kernel takes its carrier as finite; a host's that is not is repaired in a copy
    // (and, with the host's carrier heard only while it sounds, counts as sounding).
    if (!audiolink::allFinite(piece.carrierLeft, frames) ||
        !audiolink::allFinite(piece.carrierRight, frames)) {
      // Copied first because the host's buffer is const; the link buffers are free here, as this
      // branch does not read the bus.
      std::copy(piece.carrierLeft, piece.carrierLeft + frames, carrierLeft_.begin());
      std::copy(piece.carrierRight, piece.carrierRight + frames, carrierRight_.begin());
      audiolink::zeroNonFinite(carrierLeft_.data(), frames);
      audiolink::zeroNonFinite(carrierRight_.data(), frames);
      piece.carrierLeft = carrierLeft_.data();
      piece.carrierRight = carrierRight_.data();
    } else if (block.sidechainWhileSounding) {
      heardBus = carrierWhileSounding(settings.bus, left + offset, right + offset, frames,
                                      transport, piece);
    }
  } else {
    linkReader_.read(settings.bus, carrierLeft_.data(), carrierRight_.data(), frames, transport);
    piece.carrierLeft = carrierLeft_.data();
    piece.carrierRight = carrierRight_.data();
  }
  piece.frames = frames;
  return vocodeBlock_(settings.frame, piece, bandState_, micState_, peaks);
}

// Gathers peaks over blocks until kMeterRefreshFrames have passed, so short blocks do not each pay
// for the logarithms. Until then levelsRefreshed is false and the plug-in leaves its level meters
// as they are.
void VocoderEngine::takeLevels(const SignalPeaks &blockPeaks, int frames, int bands) {
  meterPeaks_.input = std::max(meterPeaks_.input, blockPeaks.input);
  meterPeaks_.carrier = std::max(meterPeaks_.carrier, blockPeaks.carrier);
  meterPeaks_.output = std::max(meterPeaks_.output, blockPeaks.output);
  meterPeaks_.frames += frames;
  meters_.levelsRefreshed = meterPeaks_.frames >= kMeterRefreshFrames;
  if (!meters_.levelsRefreshed) return;

  constexpr float kFloor = kCarrierLevelFloorDb;
  // levelsDb is laid out like the meters from kMicBandMeter on: microphone bands, carrier bands,
  // input peak, output peak. Reordering MeterIndex breaks this.
  constexpr int kBandRow = kCarrierBandMeter - kMicBandMeter;
  constexpr int kPeaks = kInputPeakMeter - kMicBandMeter;
  float bandSquares[kMaxBands] = {};
  raiseRingingSquares(bandState_.bandFilters.banks[kCarrierLeftSecond], ringing_, bandSquares);
  raiseRingingSquares(bandState_.bandFilters.banks[kCarrierRightSecond], ringing_, bandSquares);
  float *db = meters_.levelsDb;
  levelsDb(bandState_.bandEnv, db, kMaxBands, 20.0f, kFloor);
  // Squares take the factor 10 where magnitudes take 20: a magnitude of 0.1 and its square 0.01
  // both read -20 dB.
  levelsDb(bandSquares, db + kBandRow, kMaxBands, 10.0f, kFloor);
  for (int j = bands; j < kMaxBands; ++j) db[j] = db[kBandRow + j] = kFloor;
  // The carrier comes last because its level goes to a field of its own, outside the array.
  const float peaks[3] = {meterPeaks_.input, meterPeaks_.output, meterPeaks_.carrier};
  float peaksDb[3];
  levelsDb(peaks, peaksDb, 3, 20.0f, kFloor);
  db[kPeaks] = peaksDb[0];
  db[kPeaks + 1] = peaksDb[1];
  meters_.carrierLevelDb = peaksDb[2];
  meterPeaks_ = {};
}

// Chooses between the host's carrier and the bus, crossfading when the choice changes, and returns
// whether the bus is the one mainly heard.
bool VocoderEngine::carrierWhileSounding(int bus, const float *hostLeft, const float *hostRight,
                                         int frames, const audiolink::ReadTransport &transport,
                                         FrameChannels &piece) {
  // The bus is read every piece, so its stream goes on while the host's carrier sounds.
  const bool busLive =
      linkReader_.read(bus, carrierLeft_.data(), carrierRight_.data(), frames, transport);
  // Below -80 dBFS the host's carrier counts as silent.
  constexpr float kSilent = 1.0e-4f;
  // The bus is taken only if it is live and the host's piece is silent; with neither sounding, the
  // host's carrier stays.
  const float target = busLive && peakOf(hostLeft, hostRight, frames) < kSilent ? 1.0f : 0.0f;
  // A full fade lasts 10 ms: at 48000 Hz the step is 1/480.
  const float step = 1.0f / (0.01f * sampleRate_);
  // Equality is reached exactly, because the fade below clamps to the target.
  if (towardsBus_ == target) {
    const bool onBus = target == 1.0f;
    piece.carrierLeft = onBus ? carrierLeft_.data() : hostLeft;
    piece.carrierRight = onBus ? carrierRight_.data() : hostRight;
    return onBus;
  }
  for (int i = 0; i < frames; ++i) {
    // towardsBus_ outlasts the piece, so a fade can span several, and one that turns round goes on
    // from where it stands.
    towardsBus_ = target > towardsBus_ ? std::min(target, towardsBus_ + step)
                                       : std::max(target, towardsBus_ - step);
    const auto at = static_cast<size_t>(i);
    // Mixed in place: the bus sample is read before it is overwritten. With host 0.4, bus 0.8 and
    // towardsBus_ 0.25 the result is 0.5.
    carrierLeft_[at] = hostLeft[i] + (carrierLeft_[at] - hostLeft[i]) * towardsBus_;
    carrierRight_[at] = hostRight[i] + (carrierRight_[at] - hostRight[i]) * towardsBus_;
  }
  piece.carrierLeft = carrierLeft_.data();
  piece.carrierRight = carrierRight_.data();
  return towardsBus_ >= 0.5f;
}

} // namespace cobaltmouth
