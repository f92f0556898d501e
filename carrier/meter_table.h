// SPDX-License-Identifier: MIT
// What Cobaltmouth Carrier reports after every block besides its bus publisher's two bus
// meters: how loud each voice's envelope is (0 when the voice is free).
#pragma once

#include <array>
#include <cstddef>
#include <iterator>

#include "framework/meter_descriptor.h"
#include "publisher/bus_meter_table.h"

namespace cobaltmouth::carrier {

// One meter per voice of the voice bank (checked where the bank is used).
inline constexpr int kVoiceMeterCount = 8;

// The voice meters come after the publisher's: voice N's is kVoiceMeter + N - 1.
inline constexpr int kVoiceMeter = static_cast<int>(std::size(audiolink::kBusMeterTable));

inline constexpr tov::NumberedTexts<kVoiceMeterCount> kVoiceIds("voice");
inline constexpr tov::NumberedTexts<kVoiceMeterCount> kVoiceNames("Voice ");
inline constexpr tov::NumberedTexts<kVoiceMeterCount, 80>
    kVoiceComments("Level of the envelope after the last block, 0 while free, of voice ");

constexpr std::array<tov::MeterSpec, kVoiceMeterCount> voiceMeterTable() {
  std::array<tov::MeterSpec, kVoiceMeterCount> specs{};
  for (int voice = 0; voice < kVoiceMeterCount; ++voice)
    specs[static_cast<size_t>(voice)] = {kVoiceIds[voice],     kVoiceNames[voice], "", 0, 1,
                                         kVoiceComments[voice]};
  return specs;
}

inline constexpr std::array<tov::MeterSpec, kVoiceMeterCount> kVoiceMeterTable = voiceMeterTable();

// All of the instrument's meters, in the order it declares them.
constexpr std::array<tov::MeterSpec, kVoiceMeter + kVoiceMeterCount> meterTable() {
  std::array<tov::MeterSpec, kVoiceMeter + kVoiceMeterCount> specs{};
  size_t at = 0;
  for (const tov::MeterSpec &spec : audiolink::kBusMeterTable) specs[at++] = spec;
  for (const tov::MeterSpec &spec : kVoiceMeterTable) specs[at++] = spec;
  return specs;
}
inline constexpr auto kMeterTable = meterTable();

} // namespace cobaltmouth::carrier
