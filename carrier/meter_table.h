// SPDX-License-Identifier: MIT
// What Cobaltmouth Carrier reports after every block besides its bus publisher's two bus
// meters: how loud each voice's envelope is (0 when the voice is free).
#pragma once

#include <array>
#include <cstddef>
#include <iterator>

#include "carrier/voice_bank.h"
#include "framework/meter_descriptor.h"
#include "publisher/bus_publisher.h"

namespace cobaltmouth::carrier {

// The voice meters come after the publisher's: voice N's is kVoiceMeter + N - 1.
inline constexpr int kVoiceMeter = static_cast<int>(std::size(audiolink::kBusMeterTable));

inline constexpr tov::NumberedTexts<kVoiceCount> kVoiceIds("voice");
inline constexpr tov::NumberedTexts<kVoiceCount> kVoiceNames("Voice ");
inline constexpr tov::NumberedTexts<kVoiceCount, 80>
    kVoiceComments("Level of the envelope after the last block, 0 while free, of voice ");

constexpr std::array<tov::MeterSpec, kVoiceCount> voiceMeterTable() {
  std::array<tov::MeterSpec, kVoiceCount> specs{};
  for (int voice = 0; voice < kVoiceCount; ++voice)
    specs[static_cast<size_t>(voice)] = {kVoiceIds[voice],     kVoiceNames[voice], "", 0, 1,
                                         kVoiceComments[voice]};
  return specs;
}

inline constexpr std::array<tov::MeterSpec, kVoiceCount> kVoiceMeterTable = voiceMeterTable();

} // namespace cobaltmouth::carrier
