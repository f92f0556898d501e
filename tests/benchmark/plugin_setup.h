// SPDX-License-Identifier: MIT
// What the benchmarks share: the voice they vocode, and the built vocoder loaded through its
// VST entry point as a host loads it, at a band count with "Mix" as its source (noise on
// top of the silent bus), switched on.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hostkit/hostkit.h"

namespace bench {

inline constexpr double kRate = 44100.0;

// A voice-like microphone at kRate: a pulse-rich tone in syllables with a little noise.
std::vector<float> voiceSignal(int frames);

// A plug-in as a host holds it: its library, the host it calls back, the instance.
struct LoadedPlugin {
  std::shared_ptr<hostkit::Library> library;
  hostkit::RecordingHost host;
  std::unique_ptr<hostkit::Instance> instance;
  // The plug-in asks for the time once per block: keeps the record of calls from growing
  // past `most`.
  void forgetCalls(size_t most) {
    if (host.calls.size() > most) host.clear();
  }
};

// Loads the plug-in at `path`; false with a reason when it does not load.
bool loadPlugin(const std::string &path, LoadedPlugin &plugin, std::string &error);
// The vocoder at `bands` (8, 12 or 16) and "Mix", switched on at kRate for blocks of
// `frames`; false with a reason when it has no such parameters.
bool startVocoder(LoadedPlugin &plugin, int bands, int frames, std::string &error);

} // namespace bench
