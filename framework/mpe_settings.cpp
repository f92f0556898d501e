// SPDX-License-Identifier: MIT
// MPE settings behind 'MPEs': the host reads and writes the zone setup as one record,
// which lives entirely in the MPE role parameters.
#include <cstring>

#include "debug/refusal.h"
#include "framework/binding/plugin_control.h"
#include "framework/value_math.h"

namespace tov {

namespace {

// Translates between the host's zone record, which names a first and last member channel, and
// parameters that hold a zone side and a channel count. A read builds the record from
// readMpeSettings; a write turns the channels back into a count, then stores it through
// setParameterNotify so the host hears of each change. Both directions keep the count within 1 to
// 15.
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
  setup.enabled = plainValue(mpeRoles_.mpeEnabledParam) >= 0.5f;
  setup.upperZone = roundToInt(plainValue(mpeRoles_.mpeZoneParam)) == 1;
  setup.channels = roundToInt(plainValue(mpeRoles_.mpeChannelsParam));
  setup.bendRange = roundToInt(plainValue(mpeRoles_.mpeBendRangeParam));
  return setup;
}

// An unchanged value returns early, so writing the same settings again sends the host no
// automation. The comparison is on plain values, before any conversion.
void Plugin::setParameterNotify(int index, float plain) {
  if (index < 0 || index >= parameterCount()) return;
  if (plainValue(index) == plain) return;
  const float normalized = clamp01(params_[static_cast<size_t>(index)].toNormalized(plain));
  writeNormalized(index, normalized);
  tellHostAutomated(index, normalized);
}

int32_t PluginControl::mpeSettingsRequest(int32_t request, MpeSettings *record) {
  const MpeRoles &roles = plugin_.mpeRoles();
  // Testing one role is enough, because a plug-in assigns all six or none.
  if (TOV_REFUSED(record == nullptr || roles.mpeEnabledParam < 0)) return 0;
  if (TOV_REFUSED(request != kReadSettings && request != kWriteSettings)) return 0;
  if (TOV_REFUSED(record->size < kMinRecordSize)) return 0;

  if (request == kReadSettings) {
    const MpeSetup setup = plugin_.readMpeSettings();
    const int channels = static_cast<int>(clampTo(setup.channels, 1, kMaxMemberChannels));
    record->valid = 1;
    record->enabled = setup.enabled ? 1 : 0;
    // With 4 channels the upper zone spans 11 to 14, and the lower zone 1 to 4.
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
  // Inverts the read: an upper zone starting at 11 gives 15 - 11 = 4 members. The lower zone
  // starts at channel 1, so its last channel is already the count.
  const int64_t channels = clampTo(members, 1, kMaxMemberChannels);
  const int64_t bendRange = clampTo(record->pitchBendRange, 0, kMaxBendRange);
  plugin_.setParameterNotify(roles.mpeEnabledParam, enabled ? 1.0f : 0.0f);
  plugin_.setParameterNotify(roles.mpeZoneParam, upper ? 1.0f : 0.0f);
  plugin_.setParameterNotify(roles.mpeChannelsParam, static_cast<float>(channels));
  plugin_.setParameterNotify(roles.mpeBendRangeParam, static_cast<float>(bendRange));

  // The switch follows the enable state; it also selects lock bit 0.
  const int switchIndex = roles.mpeSwitchParam;
  const float on = enabled ? 1.0f : 0.0f;
  // Compared first, so an unchanged switch is neither rewritten nor reported.
  if (plugin_.plainValue(switchIndex) != on) {
    plugin_.writeNormalized(switchIndex, plugin_.parameterSpec(switchIndex).toNormalized(on));
    plugin_.tellHostAutomated(switchIndex, plugin_.normalizedValue(switchIndex));
  }
  return 1;
}

} // namespace tov
