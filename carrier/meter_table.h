// SPDX-License-Identifier: MIT
// What Cobaltmouth Carrier reports after every block: whether it publishes, who holds its
// bus, and how loud each voice's envelope is (0 when the voice is free).
#pragma once

#include <array>
#include <cstddef>

#include "carrier/voice_bank.h"
#include "framework/meter_descriptor.h"
#include "link/link_sender_claim.h"

namespace cobaltmouth::carrier {

enum MeterIndex : int {
  kBusStatusMeter,
  kBusHolderMeter,
  kVoiceMeter, // voice 1's; voice N's is kVoiceMeter + N - 1
  kMeterCount = kVoiceMeter + kVoiceCount
};

inline constexpr tov::NumberedTexts<kVoiceCount> kVoiceIds("voice");
inline constexpr tov::NumberedTexts<kVoiceCount> kVoiceNames("Voice ");
inline constexpr tov::NumberedTexts<kVoiceCount, 80>
    kVoiceComments("Level of the envelope after the last block, 0 while free, of voice ");

constexpr std::array<tov::MeterSpec, kMeterCount> meterTable() {
  std::array<tov::MeterSpec, kMeterCount> specs{};
  specs[kBusStatusMeter] = {"busstatus",
                            "Bus Status",
                            "",
                            0,
                            2,
                            "Publishing on its bus, waiting for the sender that holds it, or off",
                            audiolink::kSenderStatusTexts};
  specs[kBusHolderMeter] = {"busholder", "Bus Holder",
                            "",          0,
                            4194304,     "Process id of the sender holding the bus, 0 when none",
                            {},          true};
  for (int voice = 0; voice < kVoiceCount; ++voice)
    specs[static_cast<size_t>(kVoiceMeter + voice)] = {
        kVoiceIds[voice], kVoiceNames[voice], "", 0, 1, kVoiceComments[voice]};
  return specs;
}

inline constexpr std::array<tov::MeterSpec, kMeterCount> kMeterTable = meterTable();

} // namespace cobaltmouth::carrier
