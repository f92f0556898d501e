// SPDX-License-Identifier: MIT
// The LV2 binding driving probe plug-ins: the transport it reads from time:Position and
// counts on, blocks longer than announced run in pieces with their MIDI, MIDI output into
// the output sequence, control ports applied once per change, and the sidechain.
#include <gtest/gtest.h>

#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>

#include <memory>
#include <string>
#include <vector>

#include "lv2/lv2_instance.h"
#include "tests/support/test_plugins.h"

namespace {

using testing_support::MidiEffectPlugin;
using testing_support::MidiSenderPlugin;
using testing_support::ProbePlugin;

// The position in this list is the value of the source control port: 0 picks "Sidechain", 1 picks
// "Own". The fixture leaves that port at 0, so the host sidechain is in use until a test writes
// another value.
constexpr std::string_view kSources[] = {"Sidechain", "Own", "Auto"};
// The plug-in's ports refer to this by address, so it has static storage and outlives each plug-in
// built in the tests.
constexpr tov::SidechainPorts kSidechain{"side", "Side", "", "sidein", "Side In", "", kSources};

// Takes the ports MidiEffectPlugin set up, changes the sidechain alone and stores the copy back,
// so MIDI and main audio stay as in the base class.
class SidechainProbe : public MidiEffectPlugin {
public:
  SidechainProbe() {
    tov::PluginPorts withSidechain = ports();
    withSidechain.sidechain = &kSidechain;
    setPorts(withSidechain);
  }
};

// Shared by all tests of the process and never cleared. A URID is the index plus one, so ids stay
// stable between instances and 0 is never handed out.
std::vector<std::string> uris;
// Compares the text, not the pointer, because the same URI may arrive from different string
// literals. The first URI seen gets 1, the second 2, and asking again for the first returns 1.
LV2_URID mapUri(LV2_URID_Map_Handle, const char *uri) {
  for (size_t i = 0; i < uris.size(); ++i)
    if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
  uris.emplace_back(uri);
  return static_cast<LV2_URID>(uris.size());
}

// Deliberately small: the runs of 2100 and 4200 frames exceed it, while the ordinary ones of 64 to
// 256 frames fit.
constexpr int kAnnounced = 256;
// Samples held for each port. A run must not ask for more frames than this; the longest here is
// 4200.
constexpr int kBuffer = 8192;

// One instance of plug-in class T with every port connected to buffers of this fixture.
template <class T> class Hosted {
public:
  // Plays the host's side of the start: offer features, create, connect each port, activate. A
  // failed create returns early with plugin and layout still null, which is why tests assert
  // h.instance before touching anything else.
  explicit Hosted(double rate = 48000.0) {
    LV2_URID_Map *m = &map;
    // The option points at the member announced instead of carrying the number, so that member has
    // to stay alive and in place while the option is read.
    options[0] = {LV2_OPTIONS_INSTANCE,
                  0,
                  mapUri(nullptr, LV2_BUF_SIZE__maxBlockLength),
                  sizeof(int32_t),
                  mapUri(nullptr, LV2_ATOM__Int),
                  &announced};
    // An entry with key 0 and no value ends the options array; LV2 options carry no count.
    options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    const LV2_Feature mapFeature{LV2_URID__map, m};
    const LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
    const LV2_Feature *features[] = {&mapFeature, &optionsFeature, nullptr};
    // The factory captures nothing and builds exactly a T, which makes the static_cast below
    // valid. The instance owns that plug-in; the member plugin is only a typed view of it.
    instance.reset(
        tov::lv2::Instance::create([]() -> tov::Plugin * { return new T(); }, rate, features));
    if (!instance) return;
    plugin = static_cast<T *>(instance->plugin.get());
    layout = std::make_unique<tov::lv2::PortLayout>(*plugin);
    controls.assign(layout->count, 0.0f);
    audio.assign(layout->count, std::vector<float>(kBuffer, 0.0f));
    // Parameter ports start at their defaults, as a host would set them. The other controls, the
    // sidechain source among them, stay at 0.
    for (uint32_t p = 0; p < layout->count; ++p) {
      tov::lv2::PortKind kind;
      int32_t position = 0;
      layout->locate(p, kind, position);
      if (kind == tov::lv2::PortKind::Parameter)
        controls[p] = plugin->parameterSpec(position).defaultValue;
      // Both event ports use one sequence buffer per direction, and control ports point straight
      // into controls, so a test changes a port by writing the vector. The remaining kinds are
      // audio and get a buffer each. None of these vectors may be resized after connecting.
      void *data =
          kind == tov::lv2::PortKind::Events    ? static_cast<void *>(eventsIn.data())
          : kind == tov::lv2::PortKind::MidiOut ? static_cast<void *>(eventsOut.data())
          : kind == tov::lv2::PortKind::Parameter || kind == tov::lv2::PortKind::SidechainSource
              ? static_cast<void *>(&controls[p])
              : static_cast<void *>(audio[p].data());
      instance->connect(p, data);
    }
    instance->activate();
    // Drops what creation and activation recorded in calls, so tests see only what run causes. The
    // prepares list is left alone, and the first test reads it.
    plugin->calls.clear();
    beginEvents();
  }

  // Starts the control sequence of the next run.
  void beginEvents() {
    // Starting again from the buffer's beginning overwrites the events of the previous run.
    lv2_atom_forge_init(&forge, &map);
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t *>(eventsIn.data()),
                              eventsIn.size() * sizeof(uint64_t));
    // Leaves the sequence open so that position and midi append to it; run closes it. Unit 0 means
    // event times are counted in audio frames.
    lv2_atom_forge_sequence_head(&forge, &sequenceFrame, 0);
  }
  // Appends one time:Position event at the given frame of the next run. bar counts from 0, and
  // barBeat is counted in beats of beatUnit, so in 3/8 it is a number of eighths.
  void position(int64_t offset, int64_t frame, float speed, int64_t bar, float barBeat,
                float beatsPerBar, int32_t beatUnit, float bpm) {
    // The time stamp comes first in a sequence event; the atom written next becomes its body.
    lv2_atom_forge_frame_time(&forge, offset);
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_object(&forge, &object, 0, mapUri(nullptr, LV2_TIME__Position));
    lv2_atom_forge_key(&forge, mapUri(nullptr, LV2_TIME__frame));
    lv2_atom_forge_long(&forge, frame);
    lv2_atom_forge_key(&forge, mapUri(nullptr, LV2_TIME__speed));
    lv2_atom_forge_float(&forge, speed);
    lv2_atom_forge_key(&forge, mapUri(nullptr, LV2_TIME__bar));
    lv2_atom_forge_long(&forge, bar);
    lv2_atom_forge_key(&forge, mapUri(nullptr, LV2_TIME__barBeat));
    lv2_atom_forge_float(&forge, barBeat);
    lv2_atom_forge_key(&forge, mapUri(nullptr, LV2_TIME__beatsPerBar));
    lv2_atom_forge_float(&forge, beatsPerBar);
    lv2_atom_forge_key(&forge, mapUri(nullptr, LV2_TIME__beatUnit));
    lv2_atom_forge_int(&forge, beatUnit);
    lv2_atom_forge_key(&forge, mapUri(nullptr, LV2_TIME__beatsPerMinute));
    lv2_atom_forge_float(&forge, bpm);
    // Without closing the object here, the next event would be counted as part of it.
    lv2_atom_forge_pop(&forge, &object);
  }
  // Events go in the order of the calls and are not sorted by offset. The atom's size is the exact
  // byte count, and the forge pads after the bytes, so a two-byte message leaves the next event
  // aligned.
  void midi(int64_t offset, std::vector<uint8_t> bytes) {
    lv2_atom_forge_frame_time(&forge, offset);
    lv2_atom_forge_atom(&forge, static_cast<uint32_t>(bytes.size()),
                        mapUri(nullptr, LV2_MIDI__MidiEvent));
    lv2_atom_forge_write(&forge, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  // Events queued since the last run apply to this one only, since a fresh sequence is opened
  // afterwards. The output sequence is left as it is, for the test to read.
  void run(uint32_t frames) {
    lv2_atom_forge_pop(&forge, &sequenceFrame);
    auto *out = reinterpret_cast<LV2_Atom_Sequence *>(eventsOut.data());
    // Before each run the host states the room for events in atom.size, here 2048 * 8 - 8 = 16376
    // bytes. It is set again each time because the plug-in replaces it with the size it wrote.
    out->atom.size = static_cast<uint32_t>(eventsOut.size() * sizeof(uint64_t) - sizeof(LV2_Atom));
    instance->run(frames);
    beginEvents();
  }
  // Returns the fixture's own buffer of the port, even when a test has connected the port
  // elsewhere.
  float *port(uint32_t index) { return audio[index].data(); }

  // Declared, like announced and options, before instance, so these are destroyed after the
  // instance that was given pointers to them.
  LV2_URID_Map map{nullptr, &mapUri};
  int32_t announced = kAnnounced;
  LV2_Options_Option options[2];
  std::unique_ptr<tov::lv2::Instance> instance;
  T *plugin = nullptr;
  std::unique_ptr<tov::lv2::PortLayout> layout;
  std::vector<float> controls;
  std::vector<std::vector<float>> audio;
  // Elements of 64 bits give the 8-byte alignment atoms need; 2048 of them make 16384 bytes in
  // each direction.
  std::vector<uint64_t> eventsIn = std::vector<uint64_t>(2048);
  std::vector<uint64_t> eventsOut = std::vector<uint64_t>(2048);
  LV2_Atom_Forge forge;
  LV2_Atom_Forge_Frame sequenceFrame;
};

// Switching on prepares with the announced block length (the nominal one, else 4096 when
// the host states none) and the host's rate, so run never has to; without urid:map there
// is no instance.
TEST(Lv2Binding, ActivatePreparesForWhatTheHostAnnounced) {
  Hosted<ProbePlugin> h(96000.0);
  ASSERT_TRUE(h.instance);
  ASSERT_EQ(h.plugin->prepares.size(), 1u);
  EXPECT_EQ(h.plugin->prepares[0], std::make_pair(kAnnounced, 96000.0));
  h.run(64);
  // A second prepare would show up here beside "render", as 64 frames fit into the 256 prepared
  // for.
  EXPECT_EQ(h.plugin->calls, (std::vector<std::string>{"render"}));

  LV2_URID_Map map{nullptr, &mapUri};
  const LV2_Feature mapFeature{LV2_URID__map, &map};
  const auto factory = []() -> tov::Plugin * { return new ProbePlugin(); };
  int32_t nominal = 300;
  LV2_Options_Option options[] = {{LV2_OPTIONS_INSTANCE, 0,
                                   mapUri(nullptr, LV2_BUF_SIZE__nominalBlockLength),
                                   sizeof(int32_t), mapUri(nullptr, LV2_ATOM__Int), &nominal},
                                  {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
  const LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
  struct Case {
    std::vector<const LV2_Feature *> features;
    int expectedBlock; // 0: no instance
  };
  // The feature lists end with nullptr. With only the map the block is 4096, with a nominal length
  // it is 300, and the two lists lacking the map must give no instance, whether or not options are
  // present.
  const Case cases[] = {{{&mapFeature, nullptr}, 4096},
                        {{&mapFeature, &optionsFeature, nullptr}, 300},
                        {{&optionsFeature, nullptr}, 0},
                        {{nullptr}, 0}};
  for (const Case &c : cases) {
    std::unique_ptr<tov::lv2::Instance> instance(
        tov::lv2::Instance::create(factory, 44100.0, c.features.data()));
    ASSERT_EQ(instance != nullptr, c.expectedBlock != 0) << c.expectedBlock;
    if (!instance) continue;
    instance->activate();
    const auto &probe = static_cast<ProbePlugin &>(*instance->plugin);
    ASSERT_EQ(probe.prepares.size(), 1u);
    EXPECT_EQ(probe.prepares[0].first, c.expectedBlock);
  }
}

// Positions are counted forward from one time:Position event: first back to the start of its own
// block, then over blocks without an event, over a bar line, and finally with the transport
// stopped.
TEST(Lv2Binding, TransportComesFromTimePositionAndCountsOn) {
  Hosted<ProbePlugin> h;
  ASSERT_TRUE(h.instance);
  h.run(128);
  ASSERT_EQ(h.plugin->renders.size(), 1u);
  EXPECT_FALSE(h.plugin->renders[0].block.timeInfoValid) << "nothing known before a position";

  // 3/8 at 90 bpm, bar 2 beat 1.5, described at frame 100 of the block.
  h.position(100, 48100, 1.0f, 2, 1.5f, 3.0f, 8, 90.0f);
  h.run(256);
  const double beatsPerFrame = 90.0 / 60.0 / 48000.0; // eighths
  struct Expected {
    double sample;
    double barStart; // quarters
    double ppq;
  };
  // Block start: 100 frames before the position; then 256 frames per block.
  const double atStart = 1.5 - 100 * beatsPerFrame;
  // Each frame is 1.5 / 48000 = 0.00003125 eighths, so 100 frames back from beat 1.5 is 1.496875.
  // Bar 2 of 3/8 begins at 2 * 3 * 0.5 = 3 quarters, which makes the first ppq 3.7484375. The
  // sample position goes back likewise, from 48100 to 48000.
  const Expected expected[] = {
      {48000.0, 3.0, 3.0 + atStart * 0.5},
      {48256.0, 3.0, 3.0 + (atStart + 256 * beatsPerFrame) * 0.5},
      {48512.0, 3.0, 3.0 + (atStart + 512 * beatsPerFrame) * 0.5},
  };
  for (int b = 0; b < 3; ++b) {
    // The first pass checks the block that carried the event; the later ones send no position, so
    // their values come from counting alone.
    if (b > 0) h.run(256);
    const tov::ProcessBlock &block = h.plugin->renders.back().block;
    SCOPED_TRACE(b);
    EXPECT_TRUE(block.timeInfoValid);
    EXPECT_TRUE(block.playing);
    EXPECT_DOUBLE_EQ(block.samplePosition, expected[b].sample);
    EXPECT_TRUE(block.tempoValid);
    EXPECT_EQ(block.tempo, 90.0);
    EXPECT_TRUE(block.ppqValid);
    EXPECT_NEAR(block.barStartPosition, expected[b].barStart, 1e-9);
    EXPECT_NEAR(block.ppqPosition, expected[b].ppq, 1e-9);
    EXPECT_EQ(block.timeSigNumerator, 3);
    EXPECT_EQ(block.timeSigDenominator, 8);
  }
  // Counting on crosses into bar 3 (at three eighths per bar).
  for (int b = 0; b < 200; ++b) h.run(256);
  const tov::ProcessBlock &later = h.plugin->renders.back().block;
  // 203 blocks have run since the event, so the last one starts 202 * 256 = 51712 frames after the
  // first, at beat 3.112875. That lies past the 3 eighths of bar 2, hence bar 3 starting at 9
  // eighths, or 4.5 quarters.
  const double beat = atStart + (202 * 256) * beatsPerFrame;
  // Guards the numbers below: they hold only while the beat falls inside bar 3.
  ASSERT_GT(beat, 3.0);
  ASSERT_LT(beat, 6.0);
  EXPECT_NEAR(later.barStartPosition, 4.5, 1e-9);
  EXPECT_NEAR(later.ppqPosition, 3.0 + beat * 0.5, 1e-9);

  // Stopped: the position stays.
  h.position(0, 96000, 0.0f, 5, 0.0f, 4.0f, 4, 120.0f);
  h.run(256);
  // This second run has no event; at speed 0 it must not add the 256 frames of the run before.
  h.run(256);
  EXPECT_FALSE(h.plugin->renders.back().block.playing);
  EXPECT_EQ(h.plugin->renders.back().block.samplePosition, 96000.0);
}

// Far longer than announced: pieces of 2048 frames, each with its MIDI and position.
TEST(Lv2Binding, ALongerBlockThanAnnouncedRunsInPiecesWithItsMidi) {
  Hosted<MidiEffectPlugin> h;
  ASSERT_TRUE(h.instance);
  std::vector<const float *> outputs;
  // Takes the output pointer of each piece during render, to show later that the pieces walk
  // through the host's own buffer.
  h.plugin->onRender = [&outputs](ProbePlugin &, const tov::ProcessBlock &block) {
    outputs.push_back(block.outputs[0]);
  };
  h.position(0, 1000, 1.0f, 0, 0.0f, 4.0f, 4, 120.0f);
  h.midi(10, {0x90, 60, 100});
  h.midi(2100, {0x80, 60, 0});
  // Frame 4199 is the last of the run, the edge where an event could fall out of the final piece.
  h.midi(4199, {0xC3, 7});
  h.midi(4199, {0xF0, 1, 2}); // system exclusive: skipped
  h.midi(3000, {0x40, 1, 2}); // no status byte: skipped
  h.run(4200);
  const auto &renders = h.plugin->renders;
  ASSERT_EQ(renders.size(), 3u);
  const int32_t frames[] = {2048, 2048, 104};
  // Offsets are relative to the piece: 2100 becomes 52 in the second, 4199 becomes 103 in the
  // third.
  const int32_t offsets[] = {10, 2100 - 2048, 4199 - 4096};
  const uint8_t statuses[] = {0x90, 0x80, 0xC3};
  const uint32_t outLeft = h.layout->firstAudioOut;
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    const testing_support::RenderSeen &seen = renders[static_cast<size_t>(p)];
    EXPECT_EQ(seen.block.numFrames, frames[p]);
    EXPECT_EQ(outputs[static_cast<size_t>(p)], h.port(outLeft) + 2048 * static_cast<ptrdiff_t>(p));
    EXPECT_EQ(seen.block.samplePosition, 1000.0 + 2048 * p);
    // Exactly one event per piece also proves the skipping: the bytes at 3000 would have landed in
    // the second piece, the system exclusive in the third.
    ASSERT_EQ(seen.events.size(), 1u);
    EXPECT_EQ(seen.events[0].frameOffset, offsets[p]);
    EXPECT_EQ(seen.events[0].data[0], statuses[p]);
  }
  // A program change has one data byte, so its length stays 2 and is not padded to 3.
  EXPECT_EQ(renders[2].events[0].length, 2);
  // Nothing may remain queued after the run, or it would play again in the next one.
  EXPECT_EQ(tov::PluginControl(*h.plugin).midiIn().count, 0);
}

// A run of no frames renders nothing, but its controls, position and MIDI are taken: the
// MIDI plays at the start of the next block.
TEST(Lv2Binding, ARunOfNoFramesTakesControlsAndEvents) {
  Hosted<MidiEffectPlugin> h;
  ASSERT_TRUE(h.instance);
  // controls is indexed by port, so the parameter's number is added to the first parameter port.
  h.controls[h.layout->firstParameter + testing_support::kDepth] = 80.0f;
  h.position(0, 5000, 1.0f, 0, 0.0f, 4.0f, 4, 120.0f);
  h.midi(0, {0x90, 64, 90});
  h.run(0);
  EXPECT_TRUE(h.plugin->renders.empty());
  EXPECT_NEAR(h.plugin->plainValue(testing_support::kDepth), 80.0f, 1e-4f);
  h.midi(20, {0x80, 64, 0});
  h.run(128);
  ASSERT_EQ(h.plugin->renders.size(), 1u);
  const testing_support::RenderSeen &seen = h.plugin->renders[0];
  // No frames passed in the empty run, so the position still stands where the event put it.
  EXPECT_EQ(seen.block.samplePosition, 5000.0);
  // The held note on comes first, at frame 0, followed by the note off that arrived with this run.
  ASSERT_EQ(seen.events.size(), 2u);
  EXPECT_EQ(seen.events[0].frameOffset, 0);
  EXPECT_EQ(seen.events[0].data[0], 0x90);
  EXPECT_EQ(seen.events[1].frameOffset, 20);
}

// Sends a note to ProbePlugin, whose render must see no events although the host delivered one in
// the same control sequence.
TEST(Lv2Binding, MidiInputReachesOnlyAPluginThatTakesIt) {
  Hosted<ProbePlugin> h;
  ASSERT_TRUE(h.instance);
  h.midi(0, {0x90, 60, 100});
  h.run(64);
  ASSERT_EQ(h.plugin->renders.size(), 1u);
  EXPECT_TRUE(h.plugin->renders[0].events.empty());
}

// The callback queues the same two messages in each piece, so one run yields four events whose
// frames must count from the start of the run, not of the piece.
TEST(Lv2Binding, MidiOutputGoesToTheOutputSequenceAtItsFrame) {
  Hosted<MidiSenderPlugin> h;
  ASSERT_TRUE(h.instance);
  h.plugin->onRender = [](ProbePlugin &plugin, const tov::ProcessBlock &) {
    plugin.queueMidiOut(5, 0x90, 61, 99);
    // Channel pressure has a single data byte; the last argument must not reach the output, which
    // is expected to hold two bytes.
    plugin.queueMidiOut(6, 0xD0, 12, 0);
  };
  h.run(2100); // two pieces: 2048 and 52 frames
  const auto *sequence = reinterpret_cast<const LV2_Atom_Sequence *>(h.eventsOut.data());
  // The fixture sets only the size of the output atom, so the type seen here was written during
  // the run.
  EXPECT_EQ(sequence->atom.type, mapUri(nullptr, LV2_ATOM__Sequence));
  std::vector<std::pair<int64_t, std::vector<uint8_t>>> seen;
  // Walks as far as atom.size, so the run must have replaced the stated capacity with the bytes it
  // really wrote.
  LV2_ATOM_SEQUENCE_FOREACH(sequence, event) {
    EXPECT_EQ(event->body.type, mapUri(nullptr, LV2_MIDI__MidiEvent));
    // The MIDI bytes follow directly after the event's atom header.
    const auto *bytes = reinterpret_cast<const uint8_t *>(&event->body + 1);
    seen.emplace_back(event->time.frames, std::vector<uint8_t>(bytes, bytes + event->body.size));
  }
  // The second piece starts at frame 2048, so its events at 5 and 6 appear at 2053 and 2054.
  const std::vector<std::pair<int64_t, std::vector<uint8_t>>> expected = {
      {5, {0x90, 61, 99}}, {6, {0xD0, 12}}, {2053, {0x90, 61, 99}}, {2054, {0xD0, 12}}};
  EXPECT_EQ(seen, expected);
}

TEST(Lv2Binding, ControlPortsReachTheParametersOncePerChange) {
  Hosted<ProbePlugin> h;
  ASSERT_TRUE(h.instance);
  h.run(64);
  const size_t first = h.plugin->changes.size();
  // The first run applies each parameter once even though the ports hold the defaults; later
  // counts are measured from here.
  EXPECT_EQ(first, static_cast<size_t>(h.plugin->parameterCount()));
  h.run(64);
  EXPECT_EQ(h.plugin->changes.size(), first) << "unchanged ports write nothing";
  const uint32_t release = h.layout->firstParameter + testing_support::kRelease;
  h.controls[release] = 200.0f;
  h.run(64);
  // The second run with the same 200 must add nothing, so the total grows by one and not by two.
  h.run(64);
  ASSERT_EQ(h.plugin->changes.size(), first + 1);
  EXPECT_EQ(h.plugin->changes.back().first, testing_support::kRelease);
  EXPECT_NEAR(h.plugin->plainValue(testing_support::kRelease), 200.0f, 1e-3f);
}

// Goes through the sidechain's states on one instance in turn; each step builds on the connections
// left by the one before.
TEST(Lv2Binding, SidechainReachesRender) {
  Hosted<SidechainProbe> h;
  ASSERT_TRUE(h.instance);
  std::vector<float> seenLeft;
  std::vector<float> seenRight;
  bool sidechainSet = true;
  // Copies the samples while render runs, because the buffers are changed later. Without a
  // sidechain it returns early and the earlier copies stay.
  h.plugin->onRender = [&](ProbePlugin &, const tov::ProcessBlock &block) {
    sidechainSet = block.sidechainLeft != nullptr && block.sidechainRight != nullptr;
    if (!sidechainSet) return;
    seenLeft.assign(block.sidechainLeft, block.sidechainLeft + block.numFrames);
    seenRight.assign(block.sidechainRight, block.sidechainRight + block.numFrames);
  };
  const uint32_t sidechainLeft = h.layout->firstSidechain;
  const uint32_t sidechainRight = sidechainLeft + 1;
  // Left rises from 0.25 and right falls from -0.5, so swapped channels or shifted frames would
  // show. The values are exact in float, which allows comparing with equality.
  for (int k = 0; k < 64; ++k) {
    h.port(sidechainLeft)[k] = 0.25f + static_cast<float>(k);
    h.port(sidechainRight)[k] = -0.5f - static_cast<float>(k);
  }
  // Kept apart because the left buffer is about to double as an output and lose its contents.
  const std::vector<float> left(h.port(sidechainLeft), h.port(sidechainLeft) + 64);
  const std::vector<float> right(h.port(sidechainRight), h.port(sidechainRight) + 64);

  h.run(64);
  ASSERT_TRUE(sidechainSet);
  EXPECT_EQ(seenLeft, left);
  EXPECT_EQ(seenRight, right);

  // An output sharing the sidechain's buffer is cleared before render; render still sees
  // the sidechain.
  const uint32_t outLeft = h.layout->firstAudioOut;
  h.instance->connect(outLeft, h.port(sidechainLeft));
  h.run(64);
  EXPECT_EQ(seenLeft, left);
  // Gives the output its own buffer back, so the next steps do not share memory.
  h.instance->connect(outLeft, h.port(outLeft));

  // An unconnected sidechain is silence.
  h.instance->connect(sidechainLeft, nullptr);
  h.run(64);
  EXPECT_EQ(seenLeft, std::vector<float>(64, 0.0f));
  // Only the left port was disconnected; the right one must still deliver its signal.
  EXPECT_EQ(seenRight, right);

  // "Own": no sidechain from the host.
  h.controls[h.layout->sidechainSource] = 1.0f;
  // Value 1 is "Own" in kSources, and render then gets null sidechain pointers instead of silent
  // buffers.
  h.run(64);
  EXPECT_FALSE(sidechainSet);
}

} // namespace
