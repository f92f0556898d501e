// SPDX-License-Identifier: MIT
#include "tests/support/state_plugins.h"

#include <memory>
#include <string_view>

#include "vst2/vst_binding.h"

namespace testing_support {

namespace {

// Builds plug-ins whose parameters, programs and extra state are chosen to exercise saving,
// loading and MPE handling, and connects a plug-in to a recording host. The constructors do nearly
// all the work: the order of their addParameter calls fixes each index, and the programs, MPE
// roles and lock bits refer to parameters by that index alone.
tov::ParamSpec kindParam(const char *id, tov::ParamKind kind, float min, float max, float def) {
  tov::ParamSpec spec = floatParam(id, min, max, def);
  spec.kind = kind;
  return spec;
}

} // namespace

ExtraStatePlugin::ExtraStatePlugin() {
  addParameter(floatParam("gain", -24.0f, 12.0f, 0.0f));
  addParameter(floatParam("tone", 0.0f, 100.0f, 50.0f));
  addParameter(floatParam("pan", -1.0f, 1.0f, 0.0f));
}

void ExtraStatePlugin::saveExtraState(std::vector<uint8_t> &out) {
  out.insert(out.end(), extra.begin(), extra.end());
}

// Each call appends its own copy of the bytes, so a call with size 0 still shows up, as an empty
// entry.
void ExtraStatePlugin::loadExtraState(const uint8_t *data, uint32_t size) {
  loaded.emplace_back(data, data + size);
}

namespace {

constexpr std::string_view kZones[] = {"Lower", "Upper"};
constexpr std::string_view kEarlierModes[] = {"A", "B", "C"};
constexpr std::string_view kLaterModes[] = {"A", "B", "C", "D"};

} // namespace

MpeZonePlugin::MpeZonePlugin() {
  using K = tov::ParamKind;
  addParameter(kindParam("mpeswitch", K::Bool, 0, 1, 0));
  addParameter(kindParam("mpe", K::Bool, 0, 1, 0));
  addParameter(tov::makeChoiceParam("zone", "Zone", kZones, 0));
  addParameter(kindParam("channels", K::Int, 0, 20, 15));
  addParameter(kindParam("bend", K::Int, -12, 200, 48));
  addParameter(kindParam("lock", K::Bool, 0, 1, 0));
  addParameter(floatParam("cutoff", 20.0f, 20000.0f, 1000.0f, 1.0f, true));
  addParameter(floatParam("glide", 0.0f, 1.0f, 0.0f));
  addParameter(floatParam("mix", 0.0f, 100.0f, 50.0f));
  addParameter(floatParam("level", -60.0f, 0.0f, -6.0f));
  // The roles are enum positions, so the enum and the addParameter calls above must keep the same
  // order.
  setMpeRoles({.mpeSwitchParam = kSwitch,
               .mpeEnabledParam = kEnabled,
               .mpeZoneParam = kZone,
               .mpeChannelsParam = kChannels,
               .mpeBendRangeParam = kBend,
               .lockSwitchParam = kLock});
  setLockBits({0, 0, 0, 0, 0, 0, 1, 2, 3});
  // Values go by parameter index: here zone 1 is "Upper", channels is 7, bend is 2 and cutoff is
  // 8000.
  addProgram("Bright", {0, 0, 1, 7, 2, 0, 8000, 0.5f, 80, -3});
  addProgram("Dark", {0, 0, 0, 15, 48, 0, 200, 0.1f, 20, -12});
}

RangePlugin::RangePlugin(Build build) {
  using K = tov::ParamKind;
  // Both builds end up with six parameters, so a count can't tell them apart. "gain" is index 5 in
  // the earlier build and 0 in the later one, which pushes "release" from 0 to 1.
  const bool later = build == Build::Later;
  if (later) addParameter(floatParam("gain", -24.0f, 12.0f, 0.0f));
  addParameter(later ? floatParam("release", 5.0f, 800.0f, 60.0f, 1.0f, true)
                     : floatParam("release", 1.0f, 1000.0f, 60.0f, 1.0f, true));
  addParameter(later ? tov::makeChoiceParam("mode", "Mode", kLaterModes, 0)
                     : tov::makeChoiceParam("mode", "Mode", kEarlierModes, 0));
  // Range and default stay the same and only the skew differs.
  addParameter(floatParam("depth", 0.0f, 100.0f, 25.0f, later ? 1.0f : 2.0f));
  addParameter(kindParam("steps", K::Int, 0, later ? 20.0f : 10.0f, 3));
  if (later) {
    addParameter(floatParam("fresh", 0.0f, 1.0f, 0.25f));
  } else {
    addParameter(floatParam("legacy", 0.0f, 1.0f, 0.75f));
    addParameter(floatParam("gain", -24.0f, 12.0f, 0.0f));
  }
}

void attachHost(tov::Plugin &plugin, hostkit::RecordingHost &host, vst::AEffect &effect) {
  effect.user = &host;
  tov::PluginControl(plugin).installBinding(
      std::make_unique<tov::VstBinding>(&effect, hostkit::RecordingHost::callback()));
}

} // namespace testing_support
