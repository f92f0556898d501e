// SPDX-License-Identifier: MIT
// What Cobaltmouth reports after every block: where its carrier came from, whether the bus
// had one, how loud it was, each band's microphone and carrier levels and the input and
// output peaks, so a user (or an editor) sees why nothing is heard and what each band does.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "framework/meter_descriptor.h"
#include "link/link_layout.h"
#include "vocoder/band_count.h"

namespace cobaltmouth {

enum MeterIndex : int {
  kCarrierStatusMeter,
  kCarrierLevelMeter,
  kMicBandMeter,                                 // band 1's; band N's is kMicBandMeter + N - 1
  kCarrierBandMeter = kMicBandMeter + kMaxBands, // the same for the carrier
  kInputPeakMeter = kCarrierBandMeter + kMaxBands,
  kOutputPeakMeter,
  // Appended after the meters of the first release, so their LV2 port indices stay.
  kCarrierBlockMeter,
  kMeterCount
};

// The first four follow the link reader's BusState, then the host's sidechain.
inline constexpr std::string_view kCarrierStatusChoices[] = {"No Link", "Bus Empty", "Bus Stale",
                                                             "Bus Live", "Sidechain"};
inline constexpr int kCarrierFromSidechain = 4;
// The lowest level reported; silence reads as this, and so do bands above the band count.
inline constexpr float kCarrierLevelFloorDb = -90.0f;
inline constexpr float kLevelCeilingDb = 12.0f;

inline constexpr tov::NumberedTexts<kMaxBands> kMicBandIds("micband");
inline constexpr tov::NumberedTexts<kMaxBands> kMicBandNames("Mic Band ");
inline constexpr tov::NumberedTexts<kMaxBands> kCarrierBandIds("carband");
inline constexpr tov::NumberedTexts<kMaxBands> kCarrierBandNames("Carrier Band ");
inline constexpr tov::NumberedTexts<kMaxBands, 80>
    kMicBandComments("Envelope of the microphone after the last block, in band ");
inline constexpr tov::NumberedTexts<kMaxBands, 80>
    kCarrierBandComments("Level the carrier rings at after the last block, in band ");

constexpr std::array<tov::MeterSpec, kMeterCount> meterTable() {
  std::array<tov::MeterSpec, kMeterCount> specs{};
  const auto table = [&specs](int index) -> tov::MeterSpec & {
    return specs[static_cast<size_t>(index)];
  };
  table(kCarrierStatusMeter) = {
      "carrierstatus",
      "Carrier Status",
      "",
      0,
      4,
      "Where the carrier came from in the last block, and whether its link bus had one",
      kCarrierStatusChoices};
  table(kCarrierLevelMeter) = {
      "carrierlevel",       "Carrier Level", "dB",
      kCarrierLevelFloorDb, kLevelCeilingDb, "Peak level of the carrier in the last block"};
  for (int band = 0; band < kMaxBands; ++band) {
    table(kMicBandMeter +
          band) = {kMicBandIds[band],    kMicBandNames[band], "dB",
                   kCarrierLevelFloorDb, kLevelCeilingDb,     kMicBandComments[band]};
    table(kCarrierBandMeter +
          band) = {kCarrierBandIds[band], kCarrierBandNames[band], "dB",
                   kCarrierLevelFloorDb,  kLevelCeilingDb,         kCarrierBandComments[band]};
  }
  table(kInputPeakMeter) = {
      "inputpeak",          "Input Peak",    "dB",
      kCarrierLevelFloorDb, kLevelCeilingDb, "Peak level of the microphone in the last block"};
  table(kOutputPeakMeter) = {
      "outputpeak",         "Output Peak",   "dB",
      kCarrierLevelFloorDb, kLevelCeilingDb, "Peak level of the output in the last block"};
  table(kCarrierBlockMeter) = {"carrierblock",
                               "Carrier Block",
                               "frames",
                               0,
                               static_cast<float>(audiolink::kSlotFrames),
                               "Frames in the newest block the carrier's sender published on the "
                               "bus (0: none, or the carrier comes from the side-chain)",
                               {},
                               true};
  return specs;
}

inline constexpr std::array<tov::MeterSpec, kMeterCount> kMeterTable = meterTable();

} // namespace cobaltmouth
