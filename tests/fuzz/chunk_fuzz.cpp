// SPDX-License-Identifier: MIT
// Arbitrary bytes and sizes as a state chunk, read by plug-ins with extra state, with MPE
// locks on and off, and with ranges that differ from the writer's. Whatever was loaded
// must then survive its own round trip exactly.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_checks.h"
#include "tests/support/state_plugins.h"

namespace {

using testing_support::Build;
using testing_support::ExtraStatePlugin;
using testing_support::MpeZonePlugin;
using testing_support::RangePlugin;

// Loads the bytes into the plug-in, then writes its state and reads that into a second instance.
// The args must be the ones the plug-in was built with, so that both have the same ranges. The
// round trip is checked after a refused chunk too, on the values the plug-in then holds.
template <typename P, typename... Args>
void readAndRoundTrip(P &plugin, const uint8_t *data, size_t size, Args... args) {
  const bool accepted = tov::PluginControl(plugin).readChunk(data, size);
  fuzzing::require(accepted == tov::PluginControl(plugin).resetRequested(),
                   "reset requested iff accepted");
  fuzzing::requireCellsInRange(plugin);

  const std::vector<uint8_t> chunk = tov::PluginControl(plugin).writeChunk();
  P copy(args...);
  fuzzing::require(tov::PluginControl(copy).readChunk(chunk.data(), chunk.size()),
                   "own chunk refused");
  for (int i = 0; i < plugin.parameterCount(); ++i) {
    // Comparing bits is stricter than ==, which would take -0.0 and 0.0 as equal.
    fuzzing::require(std::bit_cast<uint32_t>(copy.normalizedValue(i)) ==
                         std::bit_cast<uint32_t>(plugin.normalizedValue(i)),
                     "own chunk did not round-trip exactly");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  {
    ExtraStatePlugin plugin;
    const bool accepted = tov::PluginControl(plugin).readChunk(data, size);
    fuzzing::requireCellsInRange(plugin);
    // At most one extra block may be handed over by an accepted chunk, and none by a refused one.
    fuzzing::require(plugin.loaded.size() <= (accepted ? 1u : 0u), "extra state after a failure");
    if (!plugin.loaded.empty()) {
      // At least 16 bytes of the chunk must lie outside the extra block: a 40-byte chunk can yield
      // at most 24.
      fuzzing::require(plugin.loaded.front().size() + 16 <= size, "extra block past the chunk");
    }
  }
  // The two low bits choose the locks: 0 sets neither, 1 only kSwitch, 2 only kLock, 3 both.
  for (int switches = 0; switches < 4; ++switches) {
    MpeZonePlugin plugin;
    plugin.writeNormalized(MpeZonePlugin::kSwitch, (switches & 1) != 0 ? 1.0f : 0.0f);
    plugin.writeNormalized(MpeZonePlugin::kLock, (switches & 2) != 0 ? 1.0f : 0.0f);
    // Taken after the switches are written and before the load, so a later difference can only
    // come from the chunk.
    const float held[] = {plugin.normalizedValue(MpeZonePlugin::kCutoff),
                          plugin.normalizedValue(MpeZonePlugin::kGlide),
                          plugin.normalizedValue(MpeZonePlugin::kMix)};
    // The result is not looked at: locked values must hold whether the chunk is accepted or
    // refused.
    tov::PluginControl(plugin).readChunk(data, size);
    fuzzing::requireCellsInRange(plugin);
    if ((switches & 1) != 0) {
      fuzzing::require(plugin.normalizedValue(MpeZonePlugin::kCutoff) == held[0], "lock bit 0");
      fuzzing::require(plugin.normalizedValue(MpeZonePlugin::kMix) == held[2], "lock bit 0");
    }
    if ((switches & 2) != 0) {
      fuzzing::require(plugin.normalizedValue(MpeZonePlugin::kGlide) == held[1], "lock bit 1");
    }
  }
  {
    MpeZonePlugin plugin;
    readAndRoundTrip(plugin, data, size);
  }
  for (Build build : {Build::Earlier, Build::Later}) {
    RangePlugin plugin(build);
    readAndRoundTrip(plugin, data, size, build);
  }
  return 0;
}
