// SPDX-License-Identifier: MIT
// What the LV2 tests share: the lilv world over the built bundles, the VST build of the same
// plug-ins for comparison, and the signals they are fed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostkit/hostkit.h"
#include "tests/lv2/lilv_host.h"

namespace lv2test {

inline constexpr const char *kVocoderUri = "urn:cobaltmouth:vocoder";
inline constexpr const char *kSendUri = "urn:cobaltmouth:send";
inline constexpr const char *kCarrierUri = "urn:cobaltmouth:carrier";
// The example plug-in the tests add (tests/support/gain_plugin).
inline constexpr const char *kGainUri = "urn:cobaltmouth:test-gain";

// The bundles of every plug-in the build adds (COBALTMOUTH_LV2_BUNDLES, comma-separated).
inline std::vector<std::string> builtBundles() {
  std::vector<std::string> bundles;
  const std::string list = COBALTMOUTH_LV2_BUNDLES;
  for (size_t begin = 0; begin < list.size();) {
    const size_t end = std::min(list.find(',', begin), list.size());
    bundles.push_back(list.substr(begin, end - begin));
    begin = end + 1;
  }
  return bundles;
}

// One world per test program: lilv reads the bundles once.
inline lv2host::World &world() {
  static lv2host::World shared(COBALTMOUTH_LV2_DIR, builtBundles());
  return shared;
}

// A VST instance of the vocoder or the sender, loaded as a host loads it.
struct VstPlugin {
  explicit VstPlugin(const char *path) {
    std::string error;
    library = hostkit::Library::open(path, error);
    EXPECT_TRUE(library) << error;
    if (library) instance = hostkit::Instance::create(library, &host);
  }
  std::vector<uint8_t> chunk() {
    void *data = nullptr;
    const intptr_t size = instance->dispatch(vst::effGetChunk, 0, 0, &data);
    if (size <= 0 || data == nullptr) return {};
    const auto *bytes = static_cast<const uint8_t *>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
  }
  hostkit::RecordingHost host;
  std::shared_ptr<hostkit::Library> library;
  std::unique_ptr<hostkit::Instance> instance;
};

// A voice-like microphone: a gliding buzz in syllables (frame counted from the start).
inline float voiceSample(int64_t frame, double rate) {
  const double t = static_cast<double>(frame) / rate;
  const double syllable = std::fmod(t, 0.25);
  const double envelope = syllable < 0.18 ? std::sin(M_PI * syllable / 0.18) : 0.0;
  const double pitch = 130.0 + 40.0 * std::sin(2.0 * M_PI * 1.7 * t);
  const double phase = std::fmod(pitch * t, 1.0);
  return static_cast<float>(0.3 * envelope * (phase - 0.5));
}

// A stereo saw chord carrier; the right channel slightly detuned.
inline float carrierSample(int64_t frame, double rate, int channel) {
  const double t = static_cast<double>(frame) / rate;
  const double detune = channel == 0 ? 1.0 : 1.004;
  double sum = 0.0;
  for (double hz : {110.0, 164.81, 220.0}) sum += std::fmod(t * hz * detune, 1.0) - 0.5;
  return static_cast<float>(0.25 * sum);
}

// The id of VST parameter `index`, from the plug-in's JSON descriptor ('TOvs'); empty when
// there is none.
inline std::string parameterId(hostkit::Instance &instance, int index) {
  const std::vector<std::string> ids = hostkit::parameterIds(instance);
  return index >= 0 && static_cast<size_t>(index) < ids.size() ? ids[static_cast<size_t>(index)]
                                                               : std::string();
}

// The preset URI for each program name of the plug-in.
inline std::string presetUri(const char *pluginUri, const std::string &programName) {
  const auto presets = world().presets(world().plugin(pluginUri));
  const auto found = presets.find(programName);
  return found == presets.end() ? std::string() : found->second;
}

} // namespace lv2test
