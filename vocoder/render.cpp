// SPDX-License-Identifier: MIT
// Cobaltmouth::render: one host block through the vocoder. Audio thread only: nothing here
// allocates, locks or throws.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "vocoder/band_levels.h"
#include "vocoder/cobaltmouth.h"
#include "vocoder/derived_settings.h"
#include "vocoder/meter_table.h"
#include "vocoder/vocode_frames.h"

namespace cobaltmouth {

void Cobaltmouth::render(const tov::ProcessBlock &block) {
  // Channels; a null pointer from the host is a missing channel.
  const float *input0 = block.inputs != nullptr && block.numInputs >= 1 ? block.inputs[0] : nullptr;
  const float *input1 = block.inputs != nullptr && block.numInputs >= 2 ? block.inputs[1] : nullptr;
  if (carrierLeft.empty() || (input0 == nullptr && input1 == nullptr)) return;
  FrameChannels channels;
  channels.micLeft = input0 != nullptr ? input0 : input1;
  channels.micRight = input1 != nullptr ? input1 : channels.micLeft;
  channels.outLeft = block.outputs != nullptr && block.numOutputs >= 1 ? block.outputs[0] : nullptr;
  channels.outRight =
      block.outputs != nullptr && block.numOutputs >= 2 ? block.outputs[1] : nullptr;

  // Values are read after the count, so settings derived now are at least as new as it.
  const uint32_t changes = parameterChangeCount();
  if (!settingsCurrent || changes != settingsChanges) {
    float plain[kParamCount];
    for (int i = 0; i < kParamCount; ++i) plain[i] = plainValue(i);
    settings = deriveSettings(plain, sampleRate);
    settingsChanges = changes;
    settingsCurrent = true;
  }
  const int bands = settings.frame.bands;

  if (!designCurrent || bands != designedBands || settings.formantSemitones != designedFormant ||
      settings.focusFraction != designedFocus) {
    designBands(bands, settings.formantSemitones, settings.focusFraction);
    designCurrent = true;
    designedBands = bands;
    designedFormant = settings.formantSemitones;
    designedFocus = settings.focusFraction;
    // The carrier's four sections of a band share one design.
    ringing = ringingCoefficients(bandState.bandFilters.banks[kCarrierLeftSecond]);
  }

  if (settings.frame.hold && !holdActive)
    for (int j = 0; j < bands; ++j) bandState.heldEnv[j] = bandState.bandEnv[j];
  holdActive = settings.frame.hold;

  bool statesFinite = true;
  // A block is vocoded in pieces of one link slot; the reader follows the bus as a stream,
  // so the pieces take its frames in order whatever size the sender's blocks have.
  const bool hostCarrier = block.sidechainLeft != nullptr || block.sidechainRight != nullptr;
  const bool hostWhileSounding = hostCarrier && block.sidechainWhileSounding;
  if (!hostCarrier || hostWhileSounding) linkReader.beginHostBlock(block.numFrames);
  bool heardBus = false;
  for (int offset = 0; offset < block.numFrames; offset += kCarrierFrames) {
    const int frames = std::min(block.numFrames - offset, kCarrierFrames);
    FrameChannels piece = channels;
    piece.micLeft += offset;
    piece.micRight += offset;
    if (piece.outLeft != nullptr) piece.outLeft += offset;
    if (piece.outRight != nullptr) piece.outRight += offset;
    const audiolink::ReadTransport transport{block.timeInfoValid, block.playing,
                                             block.samplePosition + offset};
    if (hostCarrier) {
      const float *left =
          block.sidechainLeft != nullptr ? block.sidechainLeft : block.sidechainRight;
      const float *right =
          block.sidechainRight != nullptr ? block.sidechainRight : block.sidechainLeft;
      piece.carrierLeft = left + offset;
      piece.carrierRight = right + offset;
      // The kernel takes its carrier as finite; a host's that is not is repaired in a copy
      // (and, with the host's carrier heard only while it sounds, counts as sounding).
      if (!audiolink::allFinite(piece.carrierLeft, frames) ||
          !audiolink::allFinite(piece.carrierRight, frames)) {
        std::copy(piece.carrierLeft, piece.carrierLeft + frames, carrierLeft.begin());
        std::copy(piece.carrierRight, piece.carrierRight + frames, carrierRight.begin());
        audiolink::zeroNonFinite(carrierLeft.data(), frames);
        audiolink::zeroNonFinite(carrierRight.data(), frames);
        piece.carrierLeft = carrierLeft.data();
        piece.carrierRight = carrierRight.data();
      } else if (hostWhileSounding) {
        heardBus = carrierWhileSounding(left + offset, right + offset, frames, transport, piece);
      }
    } else {
      linkReader.read(settings.bus, carrierLeft.data(), carrierRight.data(), frames, transport);
      piece.carrierLeft = carrierLeft.data();
      piece.carrierRight = carrierRight.data();
    }
    piece.frames = frames;
    meterPeaks.carrier =
        std::max(meterPeaks.carrier, peakOf(piece.carrierLeft, piece.carrierRight, frames));
    if (!vocodeBlock(settings.frame, piece, bandState, micState)) statesFinite = false;
  }

  setMeter(kCarrierStatusMeter, hostCarrier && !heardBus
                                    ? kCarrierFromSidechain
                                    : static_cast<float>(linkReader.lastState()));
  publishMeters(channels, block.numFrames);

  // Input so large that a filter overflowed must not leave the engine stuck at NaN.
  if (!statesFinite) reset();
}

void Cobaltmouth::publishMeters(const FrameChannels &channels, int frames) {
  const float *outLeft = channels.outLeft != nullptr ? channels.outLeft : channels.outRight;
  const float *outRight = channels.outRight != nullptr ? channels.outRight : channels.outLeft;
  meterPeaks.input =
      std::max(meterPeaks.input, peakOf(channels.micLeft, channels.micRight, frames));
  if (outLeft != nullptr)
    meterPeaks.output = std::max(meterPeaks.output, peakOf(outLeft, outRight, frames));
  meterPeaks.frames += frames;
  if (meterPeaks.frames < kMeterRefreshFrames) return;

  constexpr float kFloor = kCarrierLevelFloorDb;
  // The meters from the microphone's first band on, in table order.
  constexpr int kBandRow = kCarrierBandMeter - kMicBandMeter;
  constexpr int kPeaks = kInputPeakMeter - kMicBandMeter;
  float bandSquares[kMaxBands] = {};
  raiseRingingSquares(bandState.bandFilters.banks[kCarrierLeftSecond], ringing, bandSquares);
  raiseRingingSquares(bandState.bandFilters.banks[kCarrierRightSecond], ringing, bandSquares);
  float db[kMeterCount - kMicBandMeter];
  levelsDb(bandState.bandEnv, db, kMaxBands, 20.0f, kFloor);
  levelsDb(bandSquares, db + kBandRow, kMaxBands, 10.0f, kFloor);
  for (int j = settings.frame.bands; j < kMaxBands; ++j) db[j] = db[kBandRow + j] = kFloor;
  const float peaks[3] = {meterPeaks.input, meterPeaks.output, meterPeaks.carrier};
  float peaksDb[3];
  levelsDb(peaks, peaksDb, 3, 20.0f, kFloor);
  db[kPeaks] = peaksDb[0];
  db[kPeaks + 1] = peaksDb[1];
  setMeters(kMicBandMeter, db, kMeterCount - kMicBandMeter);
  setMeter(kCarrierLevelMeter, peaksDb[2]);
  meterPeaks = {};
}

bool Cobaltmouth::carrierWhileSounding(const float *hostLeft, const float *hostRight, int frames,
                                       const audiolink::ReadTransport &transport,
                                       FrameChannels &piece) {
  // The bus is read every piece, so its stream goes on while the host's carrier sounds.
  const bool busLive =
      linkReader.read(settings.bus, carrierLeft.data(), carrierRight.data(), frames, transport);
  // Below -80 dBFS the host's carrier counts as silent.
  constexpr float kSilent = 1.0e-4f;
  const float target = busLive && peakOf(hostLeft, hostRight, frames) < kSilent ? 1.0f : 0.0f;
  const float step = 1.0f / (0.01f * sampleRate);
  if (towardsBus == target) {
    const bool bus = target == 1.0f;
    piece.carrierLeft = bus ? carrierLeft.data() : hostLeft;
    piece.carrierRight = bus ? carrierRight.data() : hostRight;
    return bus;
  }
  for (int i = 0; i < frames; ++i) {
    towardsBus = target > towardsBus ? std::min(target, towardsBus + step)
                                     : std::max(target, towardsBus - step);
    const auto at = static_cast<size_t>(i);
    carrierLeft[at] = hostLeft[i] + (carrierLeft[at] - hostLeft[i]) * towardsBus;
    carrierRight[at] = hostRight[i] + (carrierRight[at] - hostRight[i]) * towardsBus;
  }
  piece.carrierLeft = carrierLeft.data();
  piece.carrierRight = carrierRight.data();
  return towardsBus >= 0.5f;
}

} // namespace cobaltmouth
