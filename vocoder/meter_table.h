// SPDX-License-Identifier: MIT
// What Cobaltmouth reports after every block: where its carrier came from, whether the bus
// had one, and how loud it was, so a user without an editor sees why nothing is heard.
#pragma once

#include <string_view>

#include "framework/meter_descriptor.h"

namespace cobaltmouth {

enum MeterIndex : int { kCarrierStatusMeter, kCarrierLevelMeter, kMeterCount };

// The first four follow the link reader's BusState, then the host's sidechain.
inline constexpr std::string_view kCarrierStatusChoices[] = {"No Link", "Bus Empty", "Bus Stale",
                                                             "Bus Live", "Sidechain"};
inline constexpr int kCarrierFromSidechain = 4;
// The lowest level reported; silence reads as this.
inline constexpr float kCarrierLevelFloorDb = -90.0f;

// clang-format off
inline constexpr tov::MeterSpec kMeterTable[kMeterCount] = {
  {"carrierstatus", "Carrier Status", "", 0, 4,
   "Where the carrier came from in the last block, and whether its link bus had one",
   kCarrierStatusChoices},
  {"carrierlevel", "Carrier Level", "dB", kCarrierLevelFloorDb, 12,
   "Peak level of the carrier in the last block"},
};
// clang-format on

} // namespace cobaltmouth
