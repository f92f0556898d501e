// SPDX-License-Identifier: MIT
// cobaltmouth-jack on a JACK server of the test's own (the dummy driver): its ports, and the
// vocoder it runs with a carrier from a link bus and from the instrument played on midi_in.
#include <gtest/gtest.h>
#include <jack/midiport.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "link/link_bus_claim.h"
#include "link/link_publisher.h"
#include "link/link_reader.h"
#include "tests/jack/jack_session.h"
#include "tests/support/tone_analysis.h"

namespace {

using jacktest::kRate;

// What the test plays into the microphone: a sine between two harmonics of the carrier, so
// output at the carrier's harmonic near it is vocoded and output at its own frequency is not.
constexpr double kMicHz = 470.0;
constexpr double kCarrierHz = 110.0;
constexpr double kHarmonicHz = 440.0;

float micSample(long frame) {
  return 0.5f * static_cast<float>(
                    std::sin(2.0 * std::numbers::pi * kMicHz * static_cast<double>(frame) / kRate));
}

// A saw without band limiting: every harmonic of kCarrierHz.
float sawSample(long frame) {
  const double phase = std::fmod(kCarrierHz * static_cast<double>(frame) / kRate, 1.0);
  return static_cast<float>(0.5 * (2.0 * phase - 1.0));
}

double rms(const float *x, size_t n) {
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * static_cast<double>(x[i]);
  return std::sqrt(sum / static_cast<double>(n));
}

struct Ports {
  std::vector<std::string> args;
  std::string waitPort;
  std::vector<std::string> expected;
};

TEST(JackRigPorts, EachModeRegistersItsPortsByName) {
  jacktest::JackServer server;
  ASSERT_TRUE(server.ready());
  const std::vector<std::string> vocoderPorts = {"mic_l", "mic_r", "out_l", "out_r", "midi_in"};
  std::vector<std::string> withCarrier = vocoderPorts;
  withCarrier.insert(withCarrier.end(), {"carrier_l", "carrier_r"});
  std::vector<std::string> bridgePorts;
  for (int bus = 1; bus <= 4; ++bus)
    for (const char *side : {"_out_l", "_out_r", "_in_l", "_in_r"})
      bridgePorts.push_back("bus" + std::to_string(bus) + side);
  const std::vector<Ports> cases = {
      {{"--carrier", "keys"}, "midi_in", vocoderPorts},
      {{"--carrier", "follow"}, "midi_in", vocoderPorts},
      {{"--carrier", "bus", "3"}, "midi_in", vocoderPorts},
      {{"--carrier", "ports"}, "carrier_r", withCarrier},
      {{"--bridge"}, "bus4_in_r", bridgePorts},
  };
  jacktest::TestClient observer(server, 0, 0, false, 0, nullptr);
  ASSERT_TRUE(observer.open());
  for (const Ports &c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--name", "rig"});
    jacktest::Rig rig(server, args, "rig", c.waitPort);
    ASSERT_TRUE(rig.ready());
    std::vector<std::string> expected;
    for (const std::string &port : c.expected) expected.push_back("rig:" + port);
    std::vector<std::string> listed = jacktest::portsOf(observer.client(), "rig");
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);
    if (c.args[0] != "--bridge") {
      jack_port_t *midi = jack_port_by_name(observer.client(), "rig:midi_in");
      ASSERT_NE(midi, nullptr);
      EXPECT_STREQ(jack_port_type(midi), JACK_DEFAULT_MIDI_TYPE);
      EXPECT_NE(jack_port_flags(midi) & JackPortIsInput, 0);
      jack_port_t *out = jack_port_by_name(observer.client(), "rig:out_l");
      ASSERT_NE(out, nullptr);
      EXPECT_NE(jack_port_flags(out) & JackPortIsOutput, 0);
    }
    const tooltest::Finished finished = rig.stop();
    EXPECT_EQ(finished.status, 0) << finished.err;
    EXPECT_NE(finished.err.find("xruns"), std::string::npos) << finished.err;
  }
}

// One second of the rig's output: the first half with the carrier published on bus 1, the
// second on bus 2, which the rig reads.
TEST(JackRigVocoder, ToneOnTheMicWithACarrierOnItsBusIsVocoded) {
  jacktest::JackServer server;
  ASSERT_TRUE(server.ready());
  jacktest::Rig rig(server, {"--carrier", "bus", "2", "--name", "rig"}, "rig", "midi_in");
  ASSERT_TRUE(rig.ready());
  constexpr long kHalf = kRate / 2;
  // Held until after the client below has gone, whose process cycle uses it.
  const audiolink::LinkSegmentHold hold;
  audiolink::LinkSegment *segment = hold.segment;
  ASSERT_NE(segment, nullptr);
  audiolink::BusClaim claim(segment);
  std::vector<float> carrierLeft(8192);
  jacktest::TestClient tester(server, 1, 2, false, 2 * kHalf, [&](jacktest::CycleContext &c) {
    for (int i = 0; i < c.frames; ++i) {
      c.outputs[0][i] = micSample(c.frame + i);
      carrierLeft[static_cast<size_t>(i)] = sawSample(c.frame + i);
    }
    const int bus = c.frame < kHalf ? 1 : 2;
    if (claim.claim(bus) == audiolink::ClaimResult::Claimed)
      audiolink::publishBlock(segment, bus, {carrierLeft.data(), carrierLeft.data(), c.frames});
  });
  ASSERT_TRUE(tester.open());
  ASSERT_TRUE(tester.activate());
  ASSERT_TRUE(tester.connect(tester.outputName(0), "rig:mic_l"));
  ASSERT_TRUE(tester.connect("rig:out_l", tester.inputName(0)));
  ASSERT_TRUE(tester.connect("rig:out_r", tester.inputName(1)));
  ASSERT_TRUE(tester.waitForRecording(30.0));
  EXPECT_EQ(rig.stop().status, 0);

  // The last 16384 frames of each half, well after the switch.
  constexpr size_t kWindow = 16384;
  const float *offBus = tester.recorded(0).data() + kHalf - kWindow;
  const float *onBus = tester.recorded(0).data() + 2 * kHalf - kWindow;
  const double silent = rms(offBus, kWindow);
  const double vocoded = rms(onBus, kWindow);
  EXPECT_LT(silent, 1e-3) << "the carrier on another bus is not heard; xruns: " << tester.xruns();
  EXPECT_GT(vocoded, 1e-2);
  // Vocoded: the carrier's harmonic by the microphone's band, far above the microphone's
  // own frequency.
  const double harmonic = testing_support::tonePower(onBus, kWindow, kRate, kHarmonicHz);
  const double own = testing_support::tonePower(onBus, kWindow, kRate, kMicHz);
  EXPECT_GT(harmonic, 30.0 * own);
  EXPECT_GT(rms(tester.recorded(1).data() + 2 * kHalf - kWindow, kWindow), 1e-2)
      << "the mono microphone comes out on both channels";
}

// --carrier keys: a note on midi_in plays the instrument, which publishes on the rig's bus
// (seen here by a reader of the test's own) and carries the vocoder in the same cycle.
TEST(JackRigVocoder, NotesOnMidiInPublishAndVocode) {
  jacktest::JackServer server;
  ASSERT_TRUE(server.ready());
  jacktest::Rig rig(server, {"--carrier", "keys", "--bus", "3", "--name", "rig"}, "rig", "midi_in");
  ASSERT_TRUE(rig.ready());
  // Held until after the client below has gone, whose process cycle uses it.
  const audiolink::LinkSegmentHold hold;
  audiolink::LinkSegment *segment = hold.segment;
  ASSERT_NE(segment, nullptr);
  audiolink::LinkReader reader(segment);
  constexpr long kFrames = 188L * jacktest::kPeriod; // whole cycles, about a second
  std::vector<float> busLeft(kFrames);
  std::vector<float> busRight(8192);
  constexpr int kNote = 45; // A2, 110 Hz
  bool noteSent = false;
  jacktest::TestClient tester(server, 1, 1, true, kFrames, [&](jacktest::CycleContext &c) {
    for (int i = 0; i < c.frames; ++i) c.outputs[0][i] = micSample(c.frame + i);
    if (c.midiConnected && !noteSent) {
      const unsigned char on[3] = {0x90, kNote, 100};
      jack_midi_event_write(c.midiOut, 0, on, 3);
      noteSent = true;
    }
    if (c.frame + c.frames <= kFrames)
      reader.read(3, busLeft.data() + c.frame, busRight.data(), c.frames,
                  audiolink::ReadTransport{});
  });
  ASSERT_TRUE(tester.open());
  ASSERT_TRUE(tester.activate());
  ASSERT_TRUE(tester.connect(tester.outputName(0), "rig:mic_l"));
  ASSERT_TRUE(tester.connect(tester.midiName(), "rig:midi_in"));
  ASSERT_TRUE(tester.connect("rig:out_l", tester.inputName(0)));
  ASSERT_TRUE(tester.waitForRecording(30.0));
  EXPECT_EQ(rig.stop().status, 0);

  constexpr size_t kWindow = 16384;
  const float *published = busLeft.data() + kFrames - kWindow;
  ASSERT_GT(rms(published, kWindow), 1e-2) << "the instrument published on bus 3";
  EXPECT_NEAR(testing_support::partialFrequency(published, kWindow, kRate, kCarrierHz, 4096),
              kCarrierHz, 1.0);
  const float *out = tester.recorded(0).data() + kFrames - kWindow;
  EXPECT_GT(rms(out, kWindow), 1e-2);
  EXPECT_GT(testing_support::tonePower(out, kWindow, kRate, kHarmonicHz),
            30.0 * testing_support::tonePower(out, kWindow, kRate, kMicHz));
}

// --cc FILE: controller 7 moves the vocoder's output level from its default 0 dB to -24 dB
// halfway through; the controllers it does not map still reach the instrument. A quarter of
// the way, two messages that are no valid controller change (a data byte of 0x80 or more,
// which read as controller 7 at 0 if masked) move nothing.
TEST(JackRigVocoder, ControllersOfTheCcMapMoveTheirParameters) {
  jacktest::JackServer server;
  ASSERT_TRUE(server.ready());
  tooltest::ScratchDir scratch;
  const std::string map = scratch.path("cc.map");
  {
    FILE *file = std::fopen(map.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("# the foot pedal\n7 out\n", file);
    std::fclose(file);
  }
  jacktest::Rig rig(server, {"--carrier", "keys", "--cc", map, "--name", "rig"}, "rig", "midi_in");
  ASSERT_TRUE(rig.ready());
  constexpr long kFrames = 188L * jacktest::kPeriod;
  constexpr long kPedal = 94L * jacktest::kPeriod;
  bool noteSent = false;
  jacktest::TestClient tester(server, 1, 1, true, kFrames, [&](jacktest::CycleContext &c) {
    for (int i = 0; i < c.frames; ++i) c.outputs[0][i] = micSample(c.frame + i);
    if (c.midiConnected && !noteSent) {
      const unsigned char on[3] = {0x90, 45, 100};
      jack_midi_event_write(c.midiOut, 0, on, 3);
      noteSent = true;
    }
    if (c.frame == kPedal / 2) {
      const unsigned char invalid[2][3] = {{0xB0, 0x87, 0}, {0xB0, 7, 0x80}};
      for (const unsigned char *bytes : invalid) jack_midi_event_write(c.midiOut, 0, bytes, 3);
    }
    if (c.frame == kPedal) {
      const unsigned char pedal[3] = {0xB0, 7, 0};
      jack_midi_event_write(c.midiOut, 0, pedal, 3);
    }
  });
  ASSERT_TRUE(tester.open());
  ASSERT_TRUE(tester.activate());
  ASSERT_TRUE(tester.connect(tester.outputName(0), "rig:mic_l"));
  ASSERT_TRUE(tester.connect(tester.midiName(), "rig:midi_in"));
  ASSERT_TRUE(tester.connect("rig:out_l", tester.inputName(0)));
  ASSERT_TRUE(tester.waitForRecording(30.0));
  EXPECT_EQ(rig.stop().status, 0);
  constexpr size_t kWindow = 8192;
  const double before = rms(tester.recorded(0).data() + kPedal - kWindow, kWindow);
  const double after = rms(tester.recorded(0).data() + kFrames - kWindow, kWindow);
  ASSERT_GT(before, 1e-2);
  EXPECT_NEAR(20.0 * std::log10(after / before), -24.0, 1.5);
}

TEST(JackRigCommandLine, ACcMapThatNamesNoParameterStopsTheRig) {
  jacktest::JackServer server;
  ASSERT_TRUE(server.ready());
  tooltest::ScratchDir scratch;
  const std::string map = scratch.path("cc.map");
  FILE *file = std::fopen(map.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("74 formant\n75 nosuch\n", file);
  std::fclose(file);
  std::vector<std::string> argv = tooltest::commandWords(COBALTMOUTH_JACK_COMMAND);
  argv.insert(argv.end(), {"--cc", map, "--web", "none"});
  const tooltest::Finished finished = tooltest::run(argv, 60.0, server.environment());
  EXPECT_EQ(finished.status, 1);
  EXPECT_EQ(finished.err,
            "cobaltmouth-jack: " + map + ": line 2 names no parameter (\"nosuch\")\n");
}

} // namespace
