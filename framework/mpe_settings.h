// SPDX-License-Identifier: MIT
// The MPE zone setup record a host reads and writes through the 'MPEs' vendor call.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tov {

struct MpeSettings {
  int32_t size;
  int32_t valid;
  int32_t enabled;
  int32_t upperZone;
  int32_t firstMemberChannel;
  int32_t lastMemberChannel;
  int32_t pitchBendRange;
  uint8_t reserved[36];
};
static_assert(sizeof(MpeSettings) == 64);
static_assert(offsetof(MpeSettings, pitchBendRange) == 24);

// Parameter indices that carry MPE roles; -1 means no parameter has that role.
// A plug-in assigns either none of them or all six.
struct MpeRoles {
  int32_t mpeSwitchParam = -1;
  int32_t mpeEnabledParam = -1;
  int32_t mpeZoneParam = -1;
  int32_t mpeChannelsParam = -1;
  int32_t mpeBendRangeParam = -1;
  int32_t lockSwitchParam = -1;
};

// The zone setup as the role parameters hold it, rounded to whole numbers.
struct MpeSetup {
  bool enabled;
  bool upperZone;
  int channels;
  int bendRange;
};

} // namespace tov
