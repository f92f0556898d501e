// SPDX-License-Identifier: MIT
// MIDI as busy or careless hosts send it, into both builds of the carrier instrument: more
// messages in one block than the instrument's queue holds, events stamped at or past the
// block's end, and messages whose data bytes are 0x80 or more. The VST build is loaded with
// dlopen and fed through effProcessEvents, the LV2 build through lilv and its event port;
// both must play the same samples, and no note may be left sounding.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/lv2/lv2_fixture.h"
#include "tests/support/tone_analysis.h"

namespace {

using lv2test::world;

constexpr double kRate = 48000.0;
constexpr int kFrames = 512;
constexpr int kBlocks = 60; // 640 ms: the default program's release (200 ms) ends well before

// The frames of `count` blocks.
constexpr size_t blocks(int count) { return static_cast<size_t>(count) * kFrames; }

struct Message {
  int block;
  int32_t offset;
  std::vector<uint8_t> bytes; // one to three bytes
};
using Script = std::vector<Message>;

// What both builds played: the left output, block after block.
struct Played {
  std::vector<float> vst;
  std::vector<float> lv2;
};

// Plays `script` into a fresh instance of each build, at 48 kHz in blocks of 512 frames. The
// VST build gets each block's events in `vstCalls` effProcessEvents calls; messages of fewer
// than three bytes go to the LV2 build alone (a VST event always carries three).
Played play(const Script &script, int vstCalls = 1) {
  Played played;
  lv2test::VstPlugin vst(COBALTMOUTH_CARRIER_PLUGIN_PATH);
  if (!vst.instance) return played;
  std::string bus = "Bus 2";
  EXPECT_EQ(vst.instance->dispatch(vst::effString2Parameter, vst.instance->findParameter("bus"), 0,
                                   bus.data()),
            1);
  vst.instance->start(kRate, kFrames);
  lv2host::Instance lv2(world(), lv2test::kCarrierUri, kRate, kFrames);
  EXPECT_TRUE(lv2.ok());
  if (!lv2.ok()) return played;
  lv2.set("bus", 2); // "Bus 3"
  lv2.activate();

  hostkit::ChannelBuffers out(2, kFrames);
  for (int b = 0; b < kBlocks; ++b) {
    std::vector<const Message *> block;
    for (const Message &m : script)
      if (m.block == b) block.push_back(&m);
    size_t next = 0;
    for (int call = 0; call < vstCalls; ++call) {
      hostkit::EventBlock events;
      for (const size_t end =
               block.size() * static_cast<size_t>(call + 1) / static_cast<size_t>(vstCalls);
           next < end; ++next) {
        const std::vector<uint8_t> &bytes = block[next]->bytes;
        if (bytes.size() == 3) events.addMidi(block[next]->offset, bytes[0], bytes[1], bytes[2]);
      }
      vst.instance->dispatch(vst::effProcessEvents, 0, 0, events.events());
    }
    for (const Message *m : block)
      lv2.queueMidiBytes(m->offset, m->bytes.data(), static_cast<uint32_t>(m->bytes.size()));
    vst.instance->process(nullptr, out.pointers(), kFrames);
    lv2.run(kFrames);
    played.vst.insert(played.vst.end(), out.channel(0), out.channel(0) + kFrames);
    played.lv2.insert(played.lv2.end(), lv2.audio("out_l"), lv2.audio("out_l") + kFrames);
  }
  return played;
}

float loudest(const std::vector<float> &x, size_t from, size_t to) {
  float peak = 0.0f;
  for (size_t i = from; i < to && i < x.size(); ++i) peak = std::fmax(peak, std::fabs(x[i]));
  return peak;
}

// Both builds played the same samples; the notes sounded at first and had ended, to the last
// sample, by the final four blocks.
void expectPlayedAndEnded(const Played &played) {
  ASSERT_EQ(played.vst.size(), blocks(kBlocks));
  ASSERT_EQ(played.lv2.size(), played.vst.size());
  EXPECT_EQ(std::memcmp(played.vst.data(), played.lv2.data(), played.vst.size() * sizeof(float)), 0)
      << "the two builds played different samples";
  EXPECT_GT(loudest(played.vst, 0, blocks(4)), 0.05f) << "nothing sounded";
  const size_t end = played.vst.size();
  EXPECT_EQ(loudest(played.vst, end - blocks(4), end), 0.0f) << "a note is left sounding";
}

Message note(int block, int32_t offset, int status, int data1, int data2) {
  return {block,
          offset,
          {static_cast<uint8_t>(status), static_cast<uint8_t>(data1), static_cast<uint8_t>(data2)}};
}

// `count` mod wheel moves (controller 1, which the instrument does not act on) on channel 1,
// spread over frames first .. first + span of block 0.
void addModWheel(Script &script, int count, int32_t first, int32_t span) {
  for (int i = 0; i < count; ++i)
    script.push_back(note(0, first + i * span / count, 0xB0, 1, i & 0x7F));
}

struct FloodCase {
  const char *name;
  // The messages a block brings, and whether the flood in them changes nothing the
  // instrument plays (then the script without its flood must play the same samples).
  std::function<void(Script &script, bool flood)> write;
  bool inert;
  int vstCalls = 1;
};

// A block brings more messages than the instrument's queue holds (1024).
TEST(MidiIntake, AFloodLeavesNoNoteSounding) {
  const FloodCase cases[] = {
      {"a note-on, 1100 mod wheel moves, its note-off",
       [](Script &s, bool flood) {
         s.push_back(note(0, 0, 0x90, 60, 100));
         if (flood) addModWheel(s, 1100, 1, 400);
         s.push_back(note(0, 450, 0x80, 60, 0));
       },
       true},
      {"the same in three events calls",
       [](Script &s, bool flood) {
         s.push_back(note(0, 0, 0x90, 60, 100));
         if (flood) addModWheel(s, 1100, 1, 400);
         s.push_back(note(0, 450, 0x80, 60, 0));
       },
       true, 3},
      {"the note-off as a note-on of velocity 0, stamped at the block's end",
       [](Script &s, bool flood) {
         s.push_back(note(0, 0, 0x90, 60, 100));
         if (flood) addModWheel(s, 1100, 1, 400);
         s.push_back(note(0, kFrames, 0x90, 60, 0));
       },
       true},
      {"held by the pedal through the flood, then the pedal let up",
       [](Script &s, bool flood) {
         s.push_back(note(0, 0, 0xB0, 64, 127));
         s.push_back(note(0, 1, 0x90, 64, 100));
         s.push_back(note(0, 2, 0x80, 64, 0));
         if (flood) addModWheel(s, 1100, 3, 400);
         s.push_back(note(0, 460, 0xB0, 64, 0));
       },
       true},
      {"a chord ended by all notes off after the flood",
       [](Script &s, bool flood) {
         for (const int n : {57, 61, 64}) s.push_back(note(0, 0, 0x90, n, 100));
         if (flood) addModWheel(s, 1100, 1, 400);
         s.push_back(note(0, 470, 0xB0, 123, 0));
       },
       true},
      {"MPE: a note on each of 15 channels under bends, pressure and timbre",
       [](Script &s, bool) {
         for (int ch = 1; ch < 16; ++ch) s.push_back(note(0, 0, 0x90 | ch, 48 + ch, 100));
         for (int i = 0; i < 80; ++i) {
           for (int ch = 1; ch < 16; ++ch) {
             const int v = (i * 3 + ch) & 0x7F;
             const int32_t at = 1 + i * 6;
             s.push_back(note(0, at, 0xE0 | ch, 0, v));
             s.push_back(note(0, at, 0xD0 | ch, v, 0));
             s.push_back(note(0, at, 0xB0 | ch, 74, v));
           }
         }
         for (int ch = 1; ch < 16; ++ch) s.push_back(note(0, 500, 0x80 | ch, 48 + ch, 0));
       },
       false},
      {"a note held through 700 short ones",
       [](Script &s, bool) {
         s.push_back(note(0, 0, 0x90, 40, 100));
         for (int i = 0; i < 700; ++i) {
           const int n = 60 + i % 24;
           s.push_back(note(0, 1 + i * 2 / 3, 0x90, n, 90));
           s.push_back(note(0, 1 + i * 2 / 3, 0x80, n, 0));
         }
         s.push_back(note(0, 480, 0x80, 40, 0));
       },
       false},
  };
  for (const FloodCase &c : cases) {
    SCOPED_TRACE(c.name);
    Script script;
    c.write(script, true);
    const Played flooded = play(script, c.vstCalls);
    expectPlayedAndEnded(flooded);
    if (!c.inert) continue;
    Script calm;
    c.write(calm, false);
    const Played reference = play(calm);
    ASSERT_EQ(reference.vst.size(), flooded.vst.size());
    EXPECT_EQ(
        std::memcmp(reference.vst.data(), flooded.vst.data(), flooded.vst.size() * sizeof(float)),
        0)
        << "the flood changed what was played";
  }
}

// In a flood of bends the newest value survives: after 2000 bends rising to the top of the
// range (2 semitones), the note sounds two semitones up.
TEST(MidiIntake, TheNewestBendSurvivesAFlood) {
  Script script{note(0, 0, 0x90, 57, 100)};
  for (int i = 1; i <= 2000; ++i) {
    const int value = 8192 + i * (16383 - 8192) / 2000;
    script.push_back(note(0, i * (kFrames - 1) / 2000, 0xE0, value & 0x7F, value >> 7));
  }
  const Played played = play(script);
  ASSERT_EQ(played.lv2.size(), played.vst.size());
  EXPECT_EQ(std::memcmp(played.vst.data(), played.lv2.data(), played.vst.size() * sizeof(float)),
            0);
  ASSERT_EQ(played.vst.size(), blocks(kBlocks));
  // After the attack, for three windows of 4096 frames.
  const double expected = testing_support::noteHz(59);
  const double hz =
      testing_support::partialFrequency(played.vst.data() + blocks(5), blocks(24), kRate, expected);
  EXPECT_NEAR(testing_support::cents(hz, expected), 0.0, 5.0) << hz;
}

// An event stamped at the block's end or later takes effect at its last frame, the same in
// both builds: played as one stamped there, never dropped or carried to the next block.
TEST(MidiIntake, AnEventAtOrPastTheBlocksEndPlaysAtItsLastFrame) {
  for (const int32_t stamp : {kFrames, kFrames + 1, kFrames + 300}) {
    for (const bool noteOff : {false, true}) {
      SCOPED_TRACE(std::to_string(stamp) + (noteOff ? " note-off" : " note-on"));
      const auto script = [noteOff](int32_t at) {
        return noteOff ? Script{note(0, 0, 0x90, 60, 100), note(1, at, 0x80, 60, 0)}
                       : Script{note(0, at, 0x90, 60, 100), note(2, 0, 0x80, 60, 0)};
      };
      const Played late = play(script(stamp));
      expectPlayedAndEnded(late);
      const Played last = play(script(kFrames - 1));
      ASSERT_EQ(last.vst.size(), late.vst.size());
      EXPECT_EQ(std::memcmp(last.vst.data(), late.vst.data(), late.vst.size() * sizeof(float)), 0);
    }
  }
}

// A message with a data byte of 0x80 or more is no valid message: both builds ignore it,
// playing the same samples as without it, never as the message its low seven bits make.
TEST(MidiIntake, AMessageWithADataByteOf0x80OrMoreIsIgnored) {
  struct Invalid {
    const char *name;
    std::vector<uint8_t> bytes;
  };
  const Invalid cases[] = {
      {"note-on of note 200 (72 + 0x80)", {0x90, 0xC8, 100}},
      {"note-on of velocity 200", {0x91, 67, 0xC8}},
      {"note-off of note 188 (60 + 0x80)", {0x80, 0xBC, 0}},
      {"note-on of note 188 at velocity 0", {0x90, 0xBC, 0}},
      {"sustain (controller 64 + 0x80)", {0xB0, 0xC0, 127}},
      {"all notes off with the value 0x80", {0xB0, 123, 0x80}},
      {"pitch bend with a low byte of 0x80", {0xE0, 0x80, 0x7F}},
      {"a note-on cut short after its note (LV2 only)", {0x90, 60}},
  };
  const Script held{note(0, 0, 0x90, 60, 100), note(3, 0, 0x80, 60, 0)};
  const Played reference = play(held);
  expectPlayedAndEnded(reference);
  for (const Invalid &c : cases) {
    SCOPED_TRACE(c.name);
    Script script = held;
    script.push_back({1, 100, c.bytes});
    const Played played = play(script);
    ASSERT_EQ(played.vst.size(), reference.vst.size());
    ASSERT_EQ(played.lv2.size(), reference.lv2.size());
    EXPECT_EQ(
        std::memcmp(played.vst.data(), reference.vst.data(), reference.vst.size() * sizeof(float)),
        0)
        << "the VST build took it";
    EXPECT_EQ(
        std::memcmp(played.lv2.data(), reference.lv2.data(), reference.lv2.size() * sizeof(float)),
        0)
        << "the LV2 build took it";
  }
}

} // namespace
