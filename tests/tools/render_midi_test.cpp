// SPDX-License-Identifier: MIT
// cobaltmouth-render with --carrier-midi: a standard MIDI file played by the carrier
// instrument becomes the carrier, so the microphone is vocoded on the chord's pitches; and
// with --carrier-follow, where the instrument follows the microphone's own pitch.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "midi_bytes.h"
#include "tests/support/synthetic_voice.h"
#include "tests/support/tone_analysis.h"
#include "tool_run.h"

namespace {

constexpr int kRate = 22050;

// Runs the renderer (under the emulator when there is one) with `args` through `plugin`, for
// at most a minute.
tooltest::Finished render(const std::vector<std::string> &args,
                          const char *plugin = COBALTMOUTH_PLUGIN_PATH) {
  std::vector<std::string> command = tooltest::commandWords(COBALTMOUTH_RENDER_COMMAND);
  for (const char *fixed :
       {"--plugin", plugin, "--carrier-plugin", COBALTMOUTH_CARRIER_PLUGIN_PATH})
    command.push_back(fixed);
  command.insert(command.end(), args.begin(), args.end());
  return tooltest::run(command, 60.0);
}

class RenderMidi : public ::testing::Test {
protected:
  void SetUp() override {
    // A broadband microphone: every band of the vocoder hears it.
    std::vector<float> mic(static_cast<size_t>(kRate) * 2);
    uint32_t state = 1;
    for (float &s : mic) {
      state = state * 1664525u + 1013904223u;
      s = 0.3f * static_cast<float>(static_cast<int32_t>(state)) / 2147483648.0f;
    }
    tooltest::writeWav(path("mic.wav"), mic, 1, kRate);
    // An A major chord (A3, C#4, E4) held for the whole two seconds.
    using namespace miditest;
    const Bytes midi = join({header(0, 1, 480), track({{0, {0x90, 57, 100}},
                                                       {0, {0x90, 61, 100}},
                                                       {0, {0x90, 64, 100}},
                                                       {2400, {0x80, 57, 0}},
                                                       {0, {0x80, 61, 0}},
                                                       {0, {0x80, 64, 0}}})});
    std::ofstream(path("chord.mid"), std::ios::binary)
        .write(reinterpret_cast<const char *>(midi.data()), static_cast<long>(midi.size()));
  }
  std::string path(const char *name) const { return scratch.path(name); }

  tooltest::ScratchDir scratch;
};

std::vector<float> leftChannel(const std::string &path) {
  const tooltest::Sound sound = tooltest::readWav(path);
  const size_t channels = static_cast<size_t>(std::max(1, sound.info.channels));
  std::vector<float> left(sound.samples.size() / channels);
  for (size_t i = 0; i < left.size(); ++i) left[i] = sound.samples[i * channels];
  return left;
}

// The output holds the chord's notes and not the notes between them.
TEST_F(RenderMidi, VocodesOnTheChordsPitches) {
  const tooltest::Finished r =
      render({"--set", "cons=0", "--bus", "3", "--carrier-midi", path("chord.mid"),
              "--carrier-program", "Saw Choir", path("mic.wav"), path("out.wav")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<float> out = leftChannel(path("out.wav"));
  ASSERT_EQ(out.size(), static_cast<size_t>(kRate * 2));
  // One second from the middle, after the attack.
  const float *middle = out.data() + kRate / 2;
  auto power = [&](double note) {
    return testing_support::tonePower(middle, kRate, kRate, testing_support::noteHz(note));
  };
  const double weakestNote = std::min({power(57), power(61), power(64)});
  for (double between : {56.0, 58.5, 59.0, 62.5, 66.0})
    EXPECT_LT(power(between), 0.01 * weakestNote) << between;
  EXPECT_GT(weakestNote, 1e-3);
}

TEST_F(RenderMidi, RefusesAMissingOrBrokenFileAndTwoCarriers) {
  std::ofstream(path("broken.mid")) << "MThd not really";
  // Status 2 for arguments that cannot be used together, 1 for what fails while running.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char *message;
  };
  const Case cases[] = {
      {{"--carrier-midi", path("missing.mid"), path("mic.wav"), path("x.wav")},
       1,
       "cannot read MIDI file"},
      {{"--carrier-midi", path("broken.mid"), path("mic.wav"), path("x.wav")},
       1,
       "not a standard MIDI file"},
      {{"--carrier-midi", path("chord.mid"), "--carrier", path("mic.wav"), path("mic.wav"),
        path("x.wav")},
       2,
       "exclude each other"},
      {{"--carrier-midi", path("chord.mid"), "--carrier-program", "Nothing", path("mic.wav"),
        path("x.wav")},
       1,
       "no program \"Nothing\""},
      {{"--carrier-follow", "--carrier", path("mic.wav"), path("mic.wav"), path("x.wav")},
       2,
       "exclude each other"},
      // The vocoder has no "play": it cannot be the instrument that follows.
      {{"--carrier-follow", "--carrier-plugin", COBALTMOUTH_PLUGIN_PATH, path("mic.wav"),
        path("x.wav")},
       1,
       "not an instrument"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    const tooltest::Finished r = render(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(access(path("x.wav").c_str(), F_OK), -1);
  }
}

// The one-track chain: a voice singing A3 through the instrument ("Robot Follow", then
// "Fifths" in C major) and on into the vocoder. The output sings the voice's note, and the
// fifth above it with "Fifths"; no note between.
TEST_F(RenderMidi, FollowingTheVoiceVocodesOnItsOwnPitch) {
  testing_support::VoiceRecipe recipe;
  recipe.rate = kRate;
  recipe.seconds = 2.0;
  recipe.pitch = [](double) { return 220.0 * std::exp2(0.2 / 12.0); }; // A3, 20 cents sharp
  tooltest::writeWav(path("voice.wav"), testing_support::synthesizeVoice(recipe).samples, 1, kRate);
  struct Case {
    const char *program;
    std::vector<double> sung, between;
  };
  const Case cases[] = {{"Robot Follow", {57}, {56, 58, 64}}, {"Fifths", {57, 64}, {58, 63}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program);
    const tooltest::Finished r = render({"--set", "cons=0", "--carrier-follow", "--carrier-program",
                                         c.program, path("voice.wav"), path("followed.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<float> out = leftChannel(path("followed.wav"));
    ASSERT_EQ(out.size(), static_cast<size_t>(kRate * 2));
    const float *middle = out.data() + kRate / 2;
    auto power = [&](double note) {
      return testing_support::tonePower(middle, kRate, kRate, testing_support::noteHz(note));
    };
    double weakest = 1e300;
    for (const double n : c.sung) weakest = std::min(weakest, power(n));
    EXPECT_GT(weakest, 1e-4);
    for (const double n : c.between) EXPECT_LT(power(n), 0.01 * weakest) << n;
  }
}

// A message due exactly at a block boundary reaches the instrument at the first frame of the
// next process call, never at the last frame of the one before: the carrier it publishes is
// the same with blocks of 245 frames, one of whose boundaries falls on the message, as with
// blocks of 256, none of whose do. The link tap in the vocoder's place writes out the
// carrier published for each block.
TEST_F(RenderMidi, AMessageOnABlockBoundaryPlaysAtItsFrame) {
  // 512 ticks a quarter at 120 bpm: tick 1024 is exactly one second, frame 22050 = 90 * 245.
  using namespace miditest;
  const Bytes midi =
      join({header(0, 1, 512),
            track({{0, {0x90, 57, 100}}, {1024, {0x80, 57, 0}}, {0, {0x90, 64, 100}}})});
  std::ofstream(path("boundary.mid"), std::ios::binary)
      .write(reinterpret_cast<const char *>(midi.data()), static_cast<long>(midi.size()));
  std::vector<float> carriers[2];
  const char *blocks[2] = {"245", "256"};
  for (int b = 0; b < 2; ++b) {
    SCOPED_TRACE(blocks[b]);
    const std::string out = path("tap.wav");
    const tooltest::Finished r =
        render({"--block", blocks[b], "--carrier-midi", path("boundary.mid"), path("mic.wav"), out},
               COBALTMOUTH_LINK_TAP_PLUGIN_PATH);
    ASSERT_EQ(r.status, 0) << r.err;
    carriers[b] = leftChannel(out);
    ASSERT_EQ(carriers[b].size(), static_cast<size_t>(kRate * 2));
    float loudest = 0.0f;
    for (float v : carriers[b]) loudest = std::fmax(loudest, std::fabs(v));
    ASSERT_LT(loudest, 4.0f) << "a block whose carrier the tap did not find";
    ASSERT_GT(loudest, 0.05f);
  }
  for (size_t i = 0; i < carriers[0].size(); ++i)
    ASSERT_EQ(carriers[0][i], carriers[1][i]) << "frame " << i;
}

// What changes nothing the instrument plays must not change the carrier either: a flood of
// more messages in one block than the instrument's queue holds (1100 mod wheel moves, which
// it does not act on, between a note-on and its note-off), or a note-on whose note byte is
// 0x80 or more, which is no valid message. The link tap in the vocoder's place writes out
// the carrier; with and without them it is the same, and the note has ended at the end.
TEST_F(RenderMidi, AFloodOrAnInvalidMessageChangesNothingPlayed) {
  using namespace miditest;
  using Events = std::vector<std::pair<uint32_t, Bytes>>;
  struct Case {
    const char *name;
    Events calm, disturbed;
  };
  Events flood{{0, {0x90, 57, 100}}};
  for (int i = 0; i < 1100; ++i) flood.push_back({0, {0xB0, 1, static_cast<uint8_t>(i & 0x7F)}});
  flood.push_back({5, {0x80, 57, 0}}); // 5 ms in: in the first block, as are the others
  const Case cases[] = {
      {"1100 mod wheel moves", {{0, {0x90, 57, 100}}, {5, {0x80, 57, 0}}}, flood},
      {"a note-on of note 200",
       {{0, {0x90, 57, 100}}, {480, {0x80, 57, 0}}},
       {{0, {0x90, 57, 100}}, {100, {0x90, 0xC8, 100}}, {380, {0x80, 57, 0}}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> carriers[2];
    for (int v = 0; v < 2; ++v) {
      const Bytes midi = join({header(0, 1, 480), track(v == 0 ? c.calm : c.disturbed)});
      std::ofstream(path("script.mid"), std::ios::binary)
          .write(reinterpret_cast<const char *>(midi.data()), static_cast<long>(midi.size()));
      const tooltest::Finished r =
          render({"--carrier-midi", path("script.mid"), path("mic.wav"), path("tap.wav")},
                 COBALTMOUTH_LINK_TAP_PLUGIN_PATH);
      ASSERT_EQ(r.status, 0) << r.err;
      carriers[v] = leftChannel(path("tap.wav"));
      ASSERT_EQ(carriers[v].size(), static_cast<size_t>(kRate * 2));
    }
    const auto loudest = [&carriers](size_t from, size_t to) {
      float peak = 0.0f;
      for (size_t i = from; i < to; ++i) peak = std::fmax(peak, std::fabs(carriers[0][i]));
      return peak;
    };
    const size_t frames = carriers[0].size();
    EXPECT_GT(loudest(0, kRate / 10), 0.05f) << "the note did not sound";
    EXPECT_EQ(loudest(frames - kRate / 2, frames), 0.0f) << "the note did not end";
    for (size_t i = 0; i < carriers[0].size(); ++i)
      ASSERT_EQ(carriers[1][i], carriers[0][i]) << "frame " << i;
  }
}

} // namespace
