// SPDX-License-Identifier: MIT
// MPE settings behind 'MPEs': the host reads and writes the zone setup as one record,
// which lives entirely in the MPE role parameters.
#include <cstring>

#include "debug/refusal.h"
#include "framework/plugin.h"
#include "framework/value_math.h"

namespace tov {

namespace {

enum MpeRequest : int32_t { kReadSettings = 1, kWriteSettings = 2 };
constexpr int32_t kMinRecordSize = 64;
constexpr int kMaxMemberChannels = 15;
constexpr int kMaxBendRange = 96;

int64_t clampTo(int64_t value, int64_t low, int64_t high) {
  return value < low ? low : (value > high ? high : value);
}

} // namespace

MpeSetup Plugin::readMpeSettings() const {
  MpeSetup setup;
  setup.enabled = plainValue(mpeRoles.mpeEnabledParam) >= 0.5f;
  setup.upperZone = roundToInt(plainValue(mpeRoles.mpeZoneParam)) == 1;
  setup.channels = roundToInt(plainValue(mpeRoles.mpeChannelsParam));
  setup.bendRange = roundToInt(plainValue(mpeRoles.mpeBendRangeParam));
  return setup;
}

void Plugin::setParameterNotify(int index, float plain) {
  if (index < 0 || index >= parameterCount()) return;
  if (plainValue(index) == plain) return;
  const float normalized = clamp01(params[static_cast<size_t>(index)].toNormalized(plain));
  writeNormalized(index, normalized);
  tellHostAutomated(index, normalized);
}

int32_t Plugin::mpeSettingsRequest(int32_t request, MpeSettings *record) {
  if (TOV_REFUSED(record == nullptr || mpeRoles.mpeEnabledParam < 0)) return 0;
  if (TOV_REFUSED(request != kReadSettings && request != kWriteSettings)) return 0;
  if (TOV_REFUSED(record->size < kMinRecordSize)) return 0;

  if (request == kReadSettings) {
    const MpeSetup setup = readMpeSettings();
    const int channels = static_cast<int>(clampTo(setup.channels, 1, kMaxMemberChannels));
    record->valid = 1;
    record->enabled = setup.enabled ? 1 : 0;
    record->upperZone = setup.upperZone ? 1 : 0;
    // Channels are 0-based: the upper zone's manager is channel 15, the lower zone's 0.
    record->firstMemberChannel = setup.upperZone ? kMaxMemberChannels - channels : 1;
    record->lastMemberChannel = setup.upperZone ? kMaxMemberChannels - 1 : channels;
    record->pitchBendRange = setup.bendRange;
    std::memset(record->reserved, 0, sizeof record->reserved);
    return 1;
  }

  const bool enabled = record->enabled != 0;
  const bool upper = record->upperZone == 1;
  // 64-bit, so no record value can overflow the arithmetic.
  const int64_t members =
      upper ? kMaxMemberChannels - static_cast<int64_t>(record->firstMemberChannel)
            : record->lastMemberChannel;
  const int64_t channels = clampTo(members, 1, kMaxMemberChannels);
  const int64_t bendRange = clampTo(record->pitchBendRange, 0, kMaxBendRange);
  setParameterNotify(mpeRoles.mpeEnabledParam, enabled ? 1.0f : 0.0f);
  setParameterNotify(mpeRoles.mpeZoneParam, upper ? 1.0f : 0.0f);
  setParameterNotify(mpeRoles.mpeChannelsParam, static_cast<float>(channels));
  setParameterNotify(mpeRoles.mpeBendRangeParam, static_cast<float>(bendRange));

  // The switch follows the enable state; it also selects lock bit 0.
  const int switchIndex = mpeRoles.mpeSwitchParam;
  const float on = enabled ? 1.0f : 0.0f;
  if (plainValue(switchIndex) != on) {
    writeNormalized(switchIndex, params[static_cast<size_t>(switchIndex)].toNormalized(on));
    tellHostAutomated(switchIndex, normalizedValue(switchIndex));
  }
  return 1;
}

} // namespace tov
