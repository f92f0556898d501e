// SPDX-License-Identifier: MIT
// Cobaltmouth's process calls through the loaded library: the host is asked for its
// transport once per block and for nothing else, empty calls touch nothing, and blocks of
// every size and MIDI of every kind are taken without harm.
#include <gtest/gtest.h>

#include <cmath>

#include "hostkit/hostkit.h"
#include "tests/host/loaded_plugin.h"

namespace {

// Drives one loaded instance through process calls and judges it by the calls recorded at the host
// and the samples left in the buffers. SetUp starts it at 44100 Hz with 256 frames announced; the
// tests then run blocks of their own sizes. No block may exceed the 4096 frames the buffers hold.
class BlockDriver : public LoadedPluginTest {
protected:
  void SetUp() override {
    LoadedPluginTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so the start below must
    // be skipped here.
    if (HasFatalFailure()) return;
    instance->start(44100.0, 256);
    // Forgets calls recorded during the start, so the exact counts below cover only the test's own
    // calls.
    host.clear();
  }
  void process(int frames) { instance->process(in.pointers(), out.pointers(), frames); }

  hostkit::ChannelBuffers in{2, 4096};
  hostkit::ChannelBuffers out{2, 4096};
};

TEST_F(BlockDriver, AsksForTheTransportOncePerBlock) {
  for (int block = 0; block < 4; ++block) process(256);
  ASSERT_EQ(host.calls.size(), 4u);
  for (const hostkit::HostCall &call : host.calls) {
    EXPECT_EQ(call.opcode, vst::audioMasterGetTime);
    EXPECT_EQ(call.index, 0);
    EXPECT_EQ(call.value, 0x3E00);
    EXPECT_TRUE(call.hadEffect);
  }
}

TEST_F(BlockDriver, QueuedMidiSendsNothingBack) {
  hostkit::EventBlock events;
  // Offsets run to 273, so the last three events (259, 266, 273) lie past the 256-frame block.
  for (int i = 0; i < 40; ++i) events.addMidi(i * 7, 0x90, 60, 100);
  instance->dispatch(vst::effProcessEvents, 0, 0, events.events());
  process(256);
  EXPECT_EQ(host.calls.size(), 1u);
  EXPECT_TRUE(host.callsWith(vst::audioMasterProcessEvents).empty());
}

TEST_F(BlockDriver, NoFramesMeansNoWorkAtAll) {
  // A marker value: a write to either sample checked below would show.
  out.fill(7.0f);
  for (int frames : {0, -1, -4096}) process(frames);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(out.channel(0)[0], 7.0f);
  EXPECT_EQ(out.channel(1)[4095], 7.0f);
}

TEST_F(BlockDriver, AnyBlockSizeAndTransportGivesFiniteOutput) {
  host.answerTime = true;
  host.timeInfo.samplePos = 1000.0;
  host.timeInfo.tempo = 100.0;
  host.timeInfo.flags = vst::kVstTransportPlaying | vst::kVstTempoValid;
  for (int k = 0; k < 4096; ++k) {
    in.channel(0)[k] = 0.5f * std::sin(0.05f * static_cast<float>(k));
    in.channel(1)[k] = in.channel(0)[k];
  }
  for (int frames : {1, 17, 256, 1024, 4096, 3}) {
    // A frame left unwritten stays NaN and fails the check below.
    out.fill(std::nanf(""));
    process(frames);
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < frames; ++k)
        ASSERT_TRUE(std::isfinite(out.channel(c)[k])) << frames << " " << c << " " << k;
  }
}

TEST_F(BlockDriver, InPlaceProcessingIsAccepted) {
  in.fill(0.25f);
  // The input is not refilled, so each block processes the previous one's output.
  for (int block = 0; block < 3; ++block) instance->process(in.pointers(), in.pointers(), 512);
  for (int c = 0; c < 2; ++c)
    for (int k = 0; k < 512; ++k) ASSERT_TRUE(std::isfinite(in.channel(c)[k]));
}

TEST_F(BlockDriver, NullChannelPointersAreTolerated) {
  float *outputs[2] = {out.channel(0), nullptr};
  instance->process(nullptr, outputs, 256);
  instance->process(nullptr, nullptr, 256);
  // Missing buffers do not make a block empty: each call still asks for the transport.
  EXPECT_EQ(host.calls.size(), 2u);
}

} // namespace
