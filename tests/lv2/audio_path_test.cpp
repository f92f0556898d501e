// SPDX-License-Identifier: MIT
// run() of every LV2 plug-in allocates nothing, takes no lock and makes no system call,
// whatever the host hands it: changed control ports (the bus among them), MIDI and
// positions, blocks up to and beyond the announced length, in place or not, and a second
// instance on the same bus (counted as allocation_watch.h describes).
#include <gtest/gtest.h>

#include <cstring>

#include "tests/lv2/lv2_fixture.h"
#include "tests/support/allocation_watch.h"

namespace {

using allocation_watch::allocations;
using allocation_watch::locks;
using allocation_watch::systemCalls;
using allocation_watch::Watch;
using lv2test::world;

class Lv2AudioPath : public ::testing::TestWithParam<const char *> {};

TEST_P(Lv2AudioPath, TheCountersSeeWhatTheLibraryDoes) {
  ASSERT_TRUE(allocation_watch::lockReplacementReady());
  Watch watch;
  lv2host::Instance lv2(world(), GetParam(), 48000.0, 256);
  watch.stop();
  ASSERT_TRUE(lv2.ok());
  EXPECT_GT(allocations.load(), 5);
  EXPECT_GT(systemCalls.load(), 0) << "opening the link makes system calls";
}

TEST_P(Lv2AudioPath, RunAllocatesNothingTakesNoLockAndMakesNoSystemCall) {
  const std::string uri = GetParam();
  // Blocks of up to 600 frames where 256 were announced: the longer ones run in pieces.
  lv2host::Instance lv2(world(), uri, 48000.0, 256, 1024);
  ASSERT_TRUE(lv2.ok());
  lv2.activate();
  // A second instance follows the first one's bus: a sender finds it held by the first.
  lv2host::Instance second(world(), uri, 48000.0, 256, 1024);
  ASSERT_TRUE(second.ok());
  second.activate();
  const bool hasBus = lv2.portIndex("bus") >= 0;
  const LilvPlugin *plugin = lv2.plugin();
  const uint32_t ports = lilv_plugin_get_num_ports(plugin);
  std::vector<float> minimum(ports), maximum(ports);
  lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), nullptr);
  const uint32_t sizes[] = {256, 64, 1, 200, 256, 600, 256};
  uint32_t random = 12345;
  long totalAllocations = 0;
  long totalLocks = 0;
  long totalSystemCalls = 0;
  for (int round = 0; round < 40; ++round) {
    // Host work between blocks: new values for every control port, events, input.
    for (uint32_t p = 0; p < ports; ++p) {
      const LilvPort *port = lilv_plugin_get_port_by_index(plugin, p);
      const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
      if (std::isnan(minimum[p]) || lv2.audio(symbol) != nullptr) continue;
      random = random * 1664525u + 1013904223u;
      const float t = static_cast<float>(random >> 8) / 16777216.0f;
      lv2.set(symbol, minimum[p] + t * (maximum[p] - minimum[p]));
    }
    if (round % 3 == 0) lv2.queuePosition(0, 256.0 * round, round % 2 == 0 ? 1.0f : 0.0f, 3.0);
    for (int i = 0; i < 12; ++i)
      lv2.queueMidi(int64_t{i} * 20, 0x90, static_cast<uint8_t>(60 + i), 100);
    const uint32_t frames = sizes[round % 7];
    for (const char *symbol : {"in_l", "in_r", "carrier_l", "carrier_r"}) {
      float *buffer = lv2.audio(symbol);
      if (buffer == nullptr) continue;
      for (uint32_t k = 0; k < frames; ++k) buffer[k] = lv2test::carrierSample(k, 48000.0, 0);
    }
    // Every fourth round in place: the outputs share the inputs' buffers.
    if (round % 4 == 3) {
      lilv_instance_connect_port(lv2.lilv(), static_cast<uint32_t>(lv2.portIndex("out_l")),
                                 lv2.audio("in_l"));
      lilv_instance_connect_port(lv2.lilv(), static_cast<uint32_t>(lv2.portIndex("out_r")),
                                 lv2.audio("in_r"));
    } else {
      lilv_instance_connect_port(lv2.lilv(), static_cast<uint32_t>(lv2.portIndex("out_l")),
                                 lv2.audio("out_l"));
      lilv_instance_connect_port(lv2.lilv(), static_cast<uint32_t>(lv2.portIndex("out_r")),
                                 lv2.audio("out_r"));
    }
    lv2.stageEvents();
    if (hasBus) second.set("bus", lv2.get("bus"));
    second.stageEvents();
    Watch watch;
    lilv_instance_run(lv2.lilv(), frames);
    lilv_instance_run(second.lilv(), frames);
    watch.stop();
    totalAllocations += allocations.load();
    totalLocks += locks.load();
    totalSystemCalls += systemCalls.load();
  }
  EXPECT_EQ(totalAllocations, 0);
  EXPECT_EQ(totalLocks, 0);
  EXPECT_EQ(totalSystemCalls, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryPlugin, Lv2AudioPath,
                         ::testing::Values(lv2test::kVocoderUri, lv2test::kSendUri,
                                           lv2test::kCarrierUri));

} // namespace
