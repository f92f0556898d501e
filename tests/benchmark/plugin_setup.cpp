// SPDX-License-Identifier: MIT
#include "plugin_setup.h"

#include <cmath>
#include <cstdint>

namespace bench {

// The seed and phase start from fixed values, so equal lengths give identical samples and runs
// stay comparable.
std::vector<float> voiceSignal(int frames) {
  std::vector<float> s(static_cast<size_t>(frames));
  uint32_t seed = 3;
  double phase = 0.0;
  for (int i = 0; i < frames; ++i) {
    phase += 130.0 / kRate;
    phase -= std::floor(phase);
    // Unsigned arithmetic wraps modulo 2^32, which keeps this generator well defined.
    seed = seed * 1664525u + 1013904223u;
    // A half-sine arch every 0.25 s, or 11025 frames: zero at frame 0, peaking near frame 5512.
    const double syllable = std::sin(3.14159 * std::fmod(i / kRate, 0.25) / 0.25);
    s[static_cast<size_t>(i)] = static_cast<float>(
        0.3 * syllable * (phase - 0.5) + 0.01 * static_cast<int32_t>(seed) / 2147483648.0);
  }
  return s;
}

bool loadPlugin(const std::string &path, LoadedPlugin &plugin, std::string &error) {
  plugin.library = hostkit::Library::open(path, error);
  if (!plugin.library) return false;
  plugin.host.calls.reserve(64);
  // The instance calls back into plugin.host through this address, so `plugin` must stay in place
  // while the instance lives.
  plugin.instance = hostkit::Instance::create(plugin.library, &plugin.host);
  if (!plugin.instance) error = path + " created no instance";
  return plugin.instance != nullptr;
}

// Needs a successful loadPlugin first, since the instance is dereferenced unchecked.
bool startVocoder(LoadedPlugin &plugin, int bands, int frames, std::string &error) {
  hostkit::Instance &instance = *plugin.instance;
  const int bandsIndex = instance.findParameter("bands");
  const int sourceIndex = instance.findParameter("source");
  if (bandsIndex < 0 || sourceIndex < 0) {
    error = "no \"bands\" or \"source\" parameter";
    return false;
  }
  // Normalized steps: 8 gives 0, 12 gives 0.5, and 16 or any other count gives 1.
  instance.setParameter(bandsIndex, bands == 8 ? 0.0f : bands == 12 ? 0.5f : 1.0f);
  instance.setParameter(sourceIndex, 0.5f);
  instance.start(kRate, frames);
  return true;
}

} // namespace bench
