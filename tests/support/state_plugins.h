// SPDX-License-Identifier: MIT
// Plug-in classes for the state chunk, descriptor and MPE tests: extra state, MPE roles
// with lock bits, and two builds of one plug-in whose parameter ranges differ.
#pragma once

#include <cstdint>
#include <vector>

#include "hostkit/hostkit.h"
#include "tests/support/test_plugins.h"

namespace testing_support {

// Three float parameters ("gain", "tone", "pan"); saves `extra` as its extra state and
// records every loadExtraState call.
class ExtraStatePlugin : public RecordingPlugin {
public:
  ExtraStatePlugin();
  void saveExtraState(std::vector<uint8_t> &out) override;
  void loadExtraState(const uint8_t *data, uint32_t size) override;
  std::vector<uint8_t> extra;
  std::vector<std::vector<uint8_t>> loaded;
};

// All six MPE roles, the channel and bend ranges wider than an MPE record allows (so the
// clamps show), plus four ordinary parameters with lock bits. Parameter 9 lies beyond the
// end of its lock bits, so it has none.
class MpeZonePlugin : public RecordingPlugin {
public:
  enum Index {
    kSwitch,   // bool, mpeSwitchParam
    kEnabled,  // bool, mpeEnabledParam
    kZone,     // choice "Lower", "Upper", mpeZoneParam
    kChannels, // int 0..20, mpeChannelsParam
    kBend,     // int -12..200, mpeBendRangeParam
    kLock,     // bool, lockSwitchParam
    kCutoff,   // lock bit 0
    kGlide,    // lock bit 1
    kMix,      // lock bits 0 and 1
    kLevel,    // no lock bits
    kCount
  };
  MpeZonePlugin();
};

// One plug-in in two builds: the later build changed ranges, mappings and the number of
// choice texts, dropped "legacy", added "fresh" and moved "gain" to the front.
enum class Build { Earlier, Later };
class RangePlugin : public RecordingPlugin {
public:
  explicit RangePlugin(Build build);
};

// Makes `plugin` call `host` through `effect`, as an instance bound by the entry point does.
void attachHost(tov::Plugin &plugin, hostkit::RecordingHost &host, vst::AEffect &effect);

} // namespace testing_support
