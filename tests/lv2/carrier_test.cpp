// SPDX-License-Identifier: MIT
// The LV2 carrier instrument: an instrument with a MIDI atom input and its factory programs
// as presets, which plays the same MIDI into the same samples on the link as the VST build.
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "link/link_reader.h"
#include "tests/lv2/lv2_fixture.h"
#include "tests/support/synthetic_voice.h"

namespace {

using lv2test::world;

TEST(Lv2Carrier, IsAnInstrumentTakingMidiWithItsPrograms) {
  const LilvPlugin *plugin = world().plugin(lv2test::kCarrierUri);
  ASSERT_NE(plugin, nullptr);
  // The world holds only our bundles, not lv2core's class tree: the type is read as stated.
  LilvNode *type = lilv_new_uri(world().world, "http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
  LilvNode *instrument = lilv_new_uri(world().world, LV2_CORE__InstrumentPlugin);
  LilvNodes *types = lilv_plugin_get_value(plugin, type);
  EXPECT_TRUE(types != nullptr && lilv_nodes_contains(types, instrument));
  lilv_nodes_free(types);
  lilv_node_free(instrument);
  lilv_node_free(type);

  LilvNode *control = lilv_new_string(world().world, "control");
  const LilvPort *port = lilv_plugin_get_port_by_symbol(plugin, control);
  lilv_node_free(control);
  ASSERT_NE(port, nullptr);
  LilvNode *midiEvent = lilv_new_uri(world().world, LV2_MIDI__MidiEvent);
  EXPECT_TRUE(lilv_port_supports_event(plugin, port, midiEvent));
  lilv_node_free(midiEvent);
  LilvNode *audio = lilv_new_uri(world().world, LV2_CORE__AudioPort);
  LilvNode *input = lilv_new_uri(world().world, LV2_CORE__InputPort);
  // The microphone it follows and passes on.
  EXPECT_EQ(lilv_plugin_get_num_ports_of_class(plugin, audio, input, nullptr), 2u);
  lilv_node_free(input);
  lilv_node_free(audio);

  const auto presets = world().presets(plugin);
  for (const char *name :
       {"Saw Choir", "Square Robot", "Stack Pad", "Wide Stack", "Robot Follow", "Harmony Pad"})
    EXPECT_EQ(presets.count(name), 1u) << name;
}

struct Note {
  int block;
  int offset;
  uint8_t status, data1, data2;
};

// The same notes, bend and note-off at frame offsets, with the same transport, into both
// builds on two buses: every published slot holds the same samples and position.
TEST(Lv2Carrier, PlaysAndPublishesAsTheVstBuild) {
  audiolink::LinkSegment *segment = audiolink::openLinkSegment();
  ASSERT_NE(segment, nullptr);
  constexpr double kRate = 48000.0;
  constexpr int kFrames = 256;
  constexpr int kVstBus = 2;
  constexpr int kLv2Bus = 3;
  const Note notes[] = {{0, 10, 0x90, 60, 100},
                        {0, 100, 0x90, 67, 90},
                        {1, 5, 0xE0, 0x00, 0x50},
                        {2, 30, 0x80, 60, 0},
                        {3, 255, 0x90, 72, 127}};

  lv2test::VstPlugin vst(COBALTMOUTH_CARRIER_PLUGIN_PATH);
  ASSERT_TRUE(vst.instance);
  std::string bus = "Bus 2";
  ASSERT_EQ(vst.instance->dispatch(vst::effString2Parameter, 0, 0, bus.data()), 1);
  vst.instance->start(kRate, kFrames);
  vst.host.answerTime = true;
  vst.host.timeInfo.flags = vst::kVstTransportPlaying;
  vst.host.timeInfo.sampleRate = kRate;

  lv2host::Instance lv2(world(), lv2test::kCarrierUri, kRate, kFrames);
  ASSERT_TRUE(lv2.ok());
  lv2.set("bus", kLv2Bus - 1);
  lv2.activate();
  const double start = 48000.0;
  lv2.queuePosition(0, start, 1.0f);

  hostkit::ChannelBuffers out(2, kFrames);
  float loudest = 0.0f;
  for (int b = 0; b < 6; ++b) {
    SCOPED_TRACE(b);
    hostkit::EventBlock events;
    for (const Note &n : notes) {
      if (n.block != b) continue;
      events.addMidi(n.offset, n.status, n.data1, n.data2);
      lv2.queueMidi(n.offset, n.status, n.data1, n.data2);
    }
    vst.instance->dispatch(vst::effProcessEvents, 0, 0, events.events());
    vst.host.timeInfo.samplePos = start + static_cast<double>(b) * kFrames;
    const uint32_t vstBefore = segment->buses[kVstBus - 1].publishCount;
    const uint32_t lv2Before = segment->buses[kLv2Bus - 1].publishCount;
    vst.instance->process(nullptr, out.pointers(), kFrames);
    lv2.run(kFrames);

    ASSERT_EQ(segment->buses[kVstBus - 1].publishCount, vstBefore + 1);
    ASSERT_EQ(segment->buses[kLv2Bus - 1].publishCount, lv2Before + 1);
    const audiolink::LinkSlot &fromVst =
        segment->buses[kVstBus - 1].slots[vstBefore % audiolink::kSlotCount];
    const audiolink::LinkSlot &fromLv2 =
        segment->buses[kLv2Bus - 1].slots[lv2Before % audiolink::kSlotCount];
    EXPECT_EQ(fromLv2.hasPosition, 1u);
    EXPECT_EQ(fromLv2.samplePosition, fromVst.samplePosition);
    ASSERT_EQ(fromLv2.frameCount, kFrames);
    EXPECT_EQ(std::memcmp(fromLv2.left, fromVst.left, kFrames * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(fromLv2.right, fromVst.right, kFrames * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(lv2.audio("out_l"), out.channel(0), kFrames * sizeof(float)), 0);
    for (int k = 0; k < kFrames; ++k) loudest = std::fmax(loudest, std::fabs(fromLv2.left[k]));
  }
  EXPECT_GT(loudest, 0.05f);
}

// A voice on the audio inputs of both builds, following it in "Follow Scale" with the
// microphone passed through: every published slot holds the same samples, and the outputs
// are the input.
TEST(Lv2Carrier, FollowsItsAudioInputAsTheVstBuild) {
  audiolink::LinkSegment *segment = audiolink::openLinkSegment();
  ASSERT_NE(segment, nullptr);
  constexpr double kRate = 48000.0;
  constexpr int kFrames = 256;
  constexpr int kVstBus = 2;
  constexpr int kLv2Bus = 3;
  testing_support::VoiceRecipe recipe;
  recipe.rate = kRate;
  recipe.seconds = 0.4;
  recipe.snrDb = 30;
  recipe.pitch = [](double t) { return t < 0.2 ? 196.0 : 262.0; };
  const std::vector<float> voice = testing_support::synthesizeVoice(recipe).samples;

  lv2test::VstPlugin vst(COBALTMOUTH_CARRIER_PLUGIN_PATH);
  ASSERT_TRUE(vst.instance);
  for (const auto &[id, text] : {std::pair<const char *, std::string>{"bus", "Bus 2"},
                                 {"play", "Follow Scale"},
                                 {"output", "Mic Through"}}) {
    std::string typed = text;
    ASSERT_EQ(vst.instance->dispatch(vst::effString2Parameter, vst.instance->findParameter(id), 0,
                                     typed.data()),
              1)
        << id;
  }
  vst.instance->start(kRate, kFrames);
  lv2host::Instance lv2(world(), lv2test::kCarrierUri, kRate, kFrames);
  ASSERT_TRUE(lv2.ok());
  lv2.set("bus", kLv2Bus - 1);
  lv2.set("play", 2);
  lv2.set("output", 2);
  lv2.activate();

  hostkit::ChannelBuffers in(2, kFrames), out(2, kFrames);
  float loudest = 0.0f;
  for (size_t done = 0; done + kFrames <= voice.size(); done += kFrames) {
    SCOPED_TRACE(done);
    for (int k = 0; k < kFrames; ++k) {
      const float x = voice[done + static_cast<size_t>(k)];
      in.channel(0)[k] = lv2.audio("in_l")[k] = x;
      in.channel(1)[k] = lv2.audio("in_r")[k] = 0.5f * x;
    }
    const uint32_t vstBefore = segment->buses[kVstBus - 1].publishCount;
    const uint32_t lv2Before = segment->buses[kLv2Bus - 1].publishCount;
    vst.instance->process(in.pointers(), out.pointers(), kFrames);
    lv2.run(kFrames);
    ASSERT_EQ(segment->buses[kVstBus - 1].publishCount, vstBefore + 1);
    ASSERT_EQ(segment->buses[kLv2Bus - 1].publishCount, lv2Before + 1);
    const audiolink::LinkSlot &fromVst =
        segment->buses[kVstBus - 1].slots[vstBefore % audiolink::kSlotCount];
    const audiolink::LinkSlot &fromLv2 =
        segment->buses[kLv2Bus - 1].slots[lv2Before % audiolink::kSlotCount];
    ASSERT_EQ(fromLv2.frameCount, kFrames);
    EXPECT_EQ(std::memcmp(fromLv2.left, fromVst.left, kFrames * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(lv2.audio("out_l"), in.channel(0), kFrames * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(lv2.audio("out_r"), in.channel(1), kFrames * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(out.channel(1), in.channel(1), kFrames * sizeof(float)), 0);
    for (int k = 0; k < kFrames; ++k) loudest = std::fmax(loudest, std::fabs(fromLv2.left[k]));
  }
  EXPECT_GT(loudest, 0.05f);
}

// A host may stamp an event at the very end of a run (time.frames == n_samples), as some
// stamp a note-off: it still takes effect, so a note-on there starts the note and a
// note-off there leaves no hanging note.
TEST(Lv2Carrier, AnEventAtTheRunsEndTakesEffect) {
  constexpr int kFrames = 256;
  lv2host::Instance lv2(world(), lv2test::kCarrierUri, 48000.0, kFrames);
  ASSERT_TRUE(lv2.ok());
  lv2.activate();
  // The loudest output sample over `runs` runs.
  const auto loudest = [&](int runs) {
    float peak = 0.0f;
    for (int r = 0; r < runs; ++r) {
      lv2.run(kFrames);
      for (int k = 0; k < kFrames; ++k) peak = std::fmax(peak, std::fabs(lv2.audio("out_l")[k]));
    }
    return peak;
  };
  EXPECT_EQ(loudest(1), 0.0f);
  lv2.queueMidi(kFrames, 0x90, 60, 100);
  loudest(1);
  EXPECT_GT(loudest(8), 0.05f) << "the note-on started the note";
  lv2.queueMidi(kFrames, 0x80, 60, 0);
  loudest(1);
  // The release (200 ms) has fallen far below hearing after 400 ms.
  loudest(75);
  EXPECT_EQ(loudest(4), 0.0f) << "the note-off ended the note";
}

// Hosts may hand the event sequence 4 bytes off its 8-byte alignment (Ardour does): the
// notes and positions in it play exactly as from an aligned one, and nothing is read
// through a misaligned pointer (the sanitizer tree stops at one).
TEST(Lv2Carrier, EventsOffTheirAlignmentPlayAsAlignedOnes) {
  constexpr int kFrames = 256;
  const auto render = [](size_t shift) {
    lv2host::Instance lv2(world(), lv2test::kCarrierUri, 48000.0, kFrames);
    EXPECT_TRUE(lv2.ok());
    std::vector<float> out;
    if (!lv2.ok()) return out;
    lv2.shiftEventPorts(shift);
    lv2.activate();
    for (int block = 0; block < 12; ++block) {
      lv2.queuePosition(0, double{kFrames} * block, 1.0f, 2.0, 1.5f);
      if (block == 1) lv2.queueMidi(17, 0x90, 60, 100);
      if (block == 2) lv2.queueMidi(3, 0x90, 67, 90);
      if (block == 6) lv2.queueMidi(100, 0x80, 60, 0);
      lv2.run(kFrames);
      out.insert(out.end(), lv2.audio("out_l"), lv2.audio("out_l") + kFrames);
    }
    return out;
  };
  const std::vector<float> aligned = render(0);
  const std::vector<float> shifted = render(4);
  ASSERT_EQ(aligned.size(), shifted.size());
  float peak = 0.0f;
  for (float sample : aligned) peak = std::fmax(peak, std::fabs(sample));
  EXPECT_GT(peak, 0.05f) << "the notes sounded";
  EXPECT_EQ(std::memcmp(aligned.data(), shifted.data(), aligned.size() * sizeof(float)), 0);
}

} // namespace
