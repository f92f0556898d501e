// SPDX-License-Identifier: MIT
// What cobaltmouth-jack runs in its process cycle, driven here as the cycle drives it: the
// plug-ins loaded through hostkit for each carrier, and the bus bridge. Not one allocation
// and not one lock in any cycle, with notes and controllers on the MIDI input.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bus_bridge.h"
#include "tests/support/allocation_watch.h"
#include "vocoder_chain.h"

namespace {

// Runs the vocoder chain and the bus bridge for 64 cycles each under a watch that counts
// allocations and locks, and expects both counts to be 0. Buffers are set up and one cycle is run
// before the watch starts, so set-up work is not counted. Afterwards the output is checked too, so
// that a cycle doing no work does not pass for a quiet one.
constexpr int kFrames = 256;

struct Mode {
  const char *name;
  jackrig::CarrierMode carrier;
};

TEST(RealtimeCycle, TheChainAllocatesNothingAndTakesNoLock) {
  // Checked first, because a lock count of 0 means something only if locks are being counted.
  ASSERT_TRUE(allocation_watch::lockReplacementReady());
  const std::vector<Mode> modes = {{"keys", jackrig::CarrierMode::Keys},
                                   {"follow", jackrig::CarrierMode::Follow},
                                   {"bus", jackrig::CarrierMode::Bus},
                                   {"ports", jackrig::CarrierMode::Ports}};
  std::vector<float> mic(kFrames);
  std::vector<float> carrier(kFrames);
  std::vector<float> outLeft(kFrames);
  std::vector<float> outRight(kFrames);
  for (int i = 0; i < kFrames; ++i) {
    // About 458 Hz at the 48000 Hz the chain is opened with. The carrier below is a ramp from -0.5
    // to 0.49 every 100 frames, which is 480 Hz.
    mic[static_cast<size_t>(i)] = 0.3f * std::sin(0.06f * static_cast<float>(i));
    carrier[static_cast<size_t>(i)] = static_cast<float>(i % 100) / 100.0f - 0.5f;
  }
  for (const Mode &mode : modes) {
    SCOPED_TRACE(mode.name);
    jackrig::JackOptions options;
    options.carrier = mode.carrier;
    options.plugin = COBALTMOUTH_PLUGIN_PATH;
    options.carrierPlugin = COBALTMOUTH_CARRIER_PLUGIN_PATH;
    if (mode.carrier == jackrig::CarrierMode::Follow) options.carrierProgram = "Robot Follow";
    std::string error;
    auto chain = jackrig::VocoderChain::open(options, 48000.0, kFrames, {}, error);
    ASSERT_TRUE(chain) << error;
    jackrig::CycleAudio audio;
    audio.micLeft = mic.data();
    audio.micRight = mic.data();
    audio.carrierLeft = carrier.data();
    audio.carrierRight = carrier.data();
    audio.outLeft = outLeft.data();
    audio.outRight = outRight.data();
    audio.frames = kFrames;
    chain->process(audio); // the first cycle, before the watch: anything done once
    double energy = 0.0;
    {
      allocation_watch::Watch watch;
      for (int cycle = 0; cycle < 64; ++cycle) {
        // Even cycles send note-on and odd ones note-off for the same key, so notes start and end
        // under the watch.
        const uint8_t note[3] = {static_cast<uint8_t>(cycle % 2 == 0 ? 0x90 : 0x80), 57, 100};
        // The cycle number is the high data byte, so the bend climbs from 0 to 63 * 128 = 8064,
        // just under the centre of 8192.
        const uint8_t bend[3] = {0xE0, 0, static_cast<uint8_t>(cycle)};
        // The note moves one frame later each cycle. From cycle 11 on it lies after the bend at
        // frame 10 yet is added before it, so events also arrive out of time order.
        chain->midi().addMidi(cycle % kFrames, note, 3);
        chain->midi().addMidi(10, bend, 3);
        chain->process(audio);
        for (const float sample : outLeft) energy += static_cast<double>(sample * sample);
      }
      // Stopped before the expectations, whose own allocations would otherwise be counted.
      watch.stop();
      EXPECT_EQ(allocation_watch::allocations.load(), 0);
      EXPECT_EQ(allocation_watch::locks.load(), 0);
    }
    // Nothing in this test publishes a carrier on a bus, so that mode has no level to reach.
    if (mode.carrier != jackrig::CarrierMode::Bus) {
      // Summed over 64 * 256 = 16384 samples, 1.0 is an RMS level of about 0.008.
      EXPECT_GT(energy, 1.0) << "the cycle vocoded something";
    }
  }
}

TEST(RealtimeCycle, TheBridgeAllocatesNothingAndTakesNoLock) {
  ASSERT_TRUE(allocation_watch::lockReplacementReady());
  std::string error;
  auto bridge = jackrig::BusBridge::open(kFrames, error);
  ASSERT_TRUE(bridge) << error;
  std::vector<float> in(kFrames, 0.25f);
  std::vector<std::vector<float>> outs(2 * static_cast<size_t>(jackrig::kBridgeBuses),
                                       std::vector<float>(kFrames));
  std::array<jackrig::BridgeBusAudio, jackrig::kBridgeBuses> buses{};
  for (size_t b = 0; b < buses.size(); ++b) {
    // Two buffers per bus: bus 2 has b = 1 and uses outs[2] and outs[3].
    buses[b].outLeft = outs[2 * b].data();
    buses[b].outRight = outs[2 * b + 1].data();
    if (b % 2 == 0) { // buses 1 and 3 have an input connected
      buses[b].inLeft = in.data();
      buses[b].inRight = in.data();
    }
  }
  bridge->process(buses, kFrames);
  allocation_watch::Watch watch;
  for (int cycle = 0; cycle < 64; ++cycle) bridge->process(buses, kFrames);
  watch.stop();
  EXPECT_EQ(allocation_watch::allocations.load(), 0);
  EXPECT_EQ(allocation_watch::locks.load(), 0);
  EXPECT_EQ(outs[0][kFrames - 1], 0.25f) << "bus 1 carried its input";
  EXPECT_EQ(outs[2][kFrames - 1], 0.0f) << "bus 2 had nothing";
}

} // namespace
