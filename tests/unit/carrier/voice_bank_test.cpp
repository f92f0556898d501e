// SPDX-License-Identifier: MIT
// The carrier's voices driven with MIDI directly: allocation and stealing, the sustain pedal,
// all-notes-off and all-sound-off, the envelope's times, and which notes a bend moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "carrier/voice_bank.h"

namespace {

using namespace cobaltmouth::carrier;

constexpr float kRate = 48000.0f;

class Voices : public ::testing::Test {
protected:
  Voices() {
    bank.setSampleRate(kRate);
    settings.envelope = {0.001f, 0.1f, 0.8f, 0.05f};
    bank.configure(settings);
  }
  void send(uint8_t status, uint8_t a, uint8_t b = 0) {
    const uint8_t data[3] = {status, a, b};
    bank.handleMidi(data, 3);
  }
  void on(int note, int channel = 0) {
    send(static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(note), 100);
  }
  void off(int note, int channel = 0) {
    send(static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(note), 0);
  }
  void pedal(bool down) { send(0xB0, 64, down ? 127 : 0); }
  // Renders `seconds` and returns the largest magnitude in the last tenth of it.
  float run(float seconds) {
    std::vector<float> out(static_cast<size_t>(seconds * kRate));
    bank.render(out.data(), static_cast<int>(out.size()));
    float peak = 0.0f;
    for (size_t i = out.size() * 9 / 10; i < out.size(); ++i)
      peak = std::fmax(peak, std::fabs(out[i]));
    return peak;
  }
  std::multiset<int> keysDown() const {
    std::multiset<int> notes;
    for (int v = 0; v < kVoiceCount; ++v)
      if (bank.voice(v).sounding() && bank.voice(v).keyDown) notes.insert(bank.voice(v).note);
    return notes;
  }

  VoiceBank bank;
  VoiceSettings settings;
};

TEST_F(Voices, EightNotesSoundTogetherAndANinthTakesTheOldest) {
  for (int n = 0; n < 8; ++n) on(60 + n);
  run(0.01f);
  EXPECT_EQ(bank.soundingVoices(), 8);
  EXPECT_EQ(keysDown(), (std::multiset<int>{60, 61, 62, 63, 64, 65, 66, 67}));
  on(72);
  EXPECT_EQ(keysDown(), (std::multiset<int>{61, 62, 63, 64, 65, 66, 67, 72}));
  on(73);
  EXPECT_EQ(keysDown(), (std::multiset<int>{62, 63, 64, 65, 66, 67, 72, 73}));
  // The stolen note's key-up no longer ends anything.
  off(60);
  EXPECT_EQ(keysDown().size(), 8u);
}

TEST_F(Voices, AReleasedNoteIsStolenBeforeAHeldOne) {
  for (int n = 0; n < 8; ++n) on(60 + n);
  off(65);
  on(80);
  EXPECT_EQ(keysDown(), (std::multiset<int>{60, 61, 62, 63, 64, 66, 67, 80}));
}

TEST_F(Voices, TheSameKeyAgainTakesItsOwnVoice) {
  on(60);
  off(60);
  on(60);
  run(0.01f);
  EXPECT_EQ(bank.soundingVoices(), 1);
  // The same key on another channel is another note.
  on(60, 1);
  EXPECT_EQ(keysDown(), (std::multiset<int>{60, 60}));
}

TEST_F(Voices, NoteOffReleasesUnlessThePedalHolds) {
  on(60);
  run(0.05f);
  off(60);
  EXPECT_LT(run(0.2f), 1e-6f) << "released without the pedal";

  pedal(true);
  on(62);
  on(64);
  run(0.05f);
  off(62);
  send(0x90, 64, 0); // a note-on at velocity 0 is a note-off too
  EXPECT_GT(run(0.3f), 0.1f) << "the pedal holds both notes";
  EXPECT_EQ(bank.soundingVoices(), 2);
  on(65);
  pedal(false);
  // The pedal lets the two released notes go; the key still down keeps sounding.
  run(0.3f);
  EXPECT_EQ(bank.soundingVoices(), 1);
  EXPECT_EQ(keysDown(), (std::multiset<int>{65}));
}

TEST_F(Voices, AllNotesOffReleasesAndAllSoundOffSilencesAtOnce) {
  pedal(true);
  for (int n : {48, 55, 60}) on(n);
  off(55);
  run(0.05f);
  send(0xB3, 123, 0); // on any channel
  EXPECT_EQ(bank.soundingVoices(), 3) << "released notes fade, they are not cut";
  EXPECT_LT(run(0.2f), 1e-6f);
  EXPECT_EQ(bank.soundingVoices(), 0);

  for (int n : {48, 55, 60}) on(n);
  run(0.05f);
  send(0xB0, 120, 0);
  EXPECT_EQ(bank.soundingVoices(), 0);
  std::vector<float> out(64, 1.0f);
  bank.render(out.data(), 64);
  for (float s : out) EXPECT_EQ(s, 0.0f);
}

// The envelope reaches full level at the end of the attack, settles at the sustain level and
// falls by 60 dB over the release time.
TEST_F(Voices, TheEnvelopeFollowsItsTimes) {
  settings.envelope = {0.01f, 0.05f, 0.5f, 0.1f};
  bank.configure(settings);
  on(60);
  const Voice &voice = bank.voice(0);
  std::vector<float> out(480);
  bank.render(out.data(), 479);
  EXPECT_NEAR(voice.envelope.level(), 479.0f / 480.0f, 1e-4f);
  bank.render(out.data(), 1);
  EXPECT_EQ(voice.envelope.level(), 1.0f);
  bank.render(out.data(), 480);
  run(0.1f);
  EXPECT_NEAR(voice.envelope.level(), 0.5f, 1e-3f);
  off(60);
  std::vector<float> release(static_cast<size_t>(0.1f * kRate) - 1);
  bank.render(release.data(), static_cast<int>(release.size()));
  EXPECT_NEAR(20.0f * std::log10(voice.envelope.level() / 0.5f), -60.0f, 0.1f);
  run(0.05f);
  EXPECT_FALSE(voice.sounding());
}

// A run of levels is the levels of as many single steps, through every stage and each
// change between them; a sustain level changed while the voice holds it is reached by the
// decay from where the level is, with no jump.
TEST(AdsrEnvelope, ARunOfLevelsIsItsSingleSteps) {
  struct Phase {
    int frames;
    bool release;
  };
  const EnvelopeTimes times{0.002f, 0.004f, 0.6f, 0.003f};
  const Phase phases[] = {{50, false}, {300, false}, {5000, false}, {64, true}, {400, false}};
  AdsrEnvelope whole, stepped;
  whole.configure(times, kRate);
  stepped.configure(times, kRate);
  whole.trigger();
  stepped.trigger();
  for (const Phase &phase : phases) {
    if (phase.release) {
      whole.release();
      stepped.release();
    }
    std::vector<float> run(static_cast<size_t>(phase.frames));
    const int sounding = whole.levels(run.data(), phase.frames);
    int steps = 0;
    for (; steps < phase.frames; ++steps) {
      ASSERT_EQ(run[static_cast<size_t>(steps)], stepped.step()) << steps;
      if (stepped.stage() == AdsrEnvelope::Stage::Idle) break;
    }
    EXPECT_EQ(sounding, std::min(steps + 1, phase.frames));
    EXPECT_EQ(whole.stage(), stepped.stage());
  }
  EXPECT_EQ(whole.stage(), AdsrEnvelope::Stage::Idle);

  AdsrEnvelope held;
  held.configure(times, kRate);
  held.trigger();
  std::vector<float> run(20000);
  held.levels(run.data(), 20000);
  ASSERT_EQ(held.stage(), AdsrEnvelope::Stage::Sustain);
  held.configure({0.002f, 0.004f, 0.2f, 0.003f}, kRate);
  held.levels(run.data(), 20000);
  EXPECT_GT(run[0], 0.55f); // one sample's decay from 0.6, not a jump to 0.2
  EXPECT_LT(run[0], 0.6f);
  EXPECT_NEAR(run.back(), 0.2f, 1e-4f);
}

// What the voices render does not depend on where the calls end: a glide and a steered
// ramp rendered in one call and in uneven pieces give the same samples.
TEST(VoiceBankPieces, AGlideRendersTheSameInPieces) {
  const auto render = [](int piece) {
    VoiceBank bank;
    bank.setSampleRate(kRate);
    VoiceSettings settings;
    settings.wave = Wave::Stack;
    settings.glideSeconds = 0.05f;
    bank.configure(settings);
    const uint8_t first[3] = {0x90, 48, 100}, second[3] = {0x90, 60, 100};
    bank.handleMidi(first, 3);
    std::vector<float> left(9600), right(9600);
    int done = 0;
    const auto run = [&](int frames) {
      for (const int end = done + frames; done < end;) {
        const int n = std::min(piece, end - done);
        bank.render(left.data() + done, right.data() + done, n);
        done += n;
      }
    };
    run(2400);
    bank.handleMidi(second, 3); // glides from 48 over 50 ms
    run(2400);
    bank.steer(4, 55.5f, 1500); // a free voice: starts there at once
    run(2400);
    bank.steer(4, 50.0f, 1500); // ramps from 55.5
    run(2400);
    return left;
  };
  const std::vector<float> whole = render(9600);
  for (const int piece : {37, 44, 256}) {
    SCOPED_TRACE(piece);
    const std::vector<float> pieces = render(piece);
    ASSERT_EQ(pieces.size(), whole.size());
    EXPECT_EQ(std::memcmp(pieces.data(), whole.data(), whole.size() * sizeof(float)), 0);
  }
}

// A voice with no noise skips its draws, but its generator moves on as if it had drawn
// once a sample, so noise turned on later goes on with the sequence it always had.
TEST_F(Voices, NoNoiseStillMovesTheNoiseOnOnceASample) {
  on(60);
  const int voice = 0;
  ASSERT_TRUE(bank.voice(voice).sounding());
  uint32_t expected = bank.voice(voice).noiseState;
  std::vector<float> out(2000);
  int done = 0;
  for (const int piece : {1, 37, 64, 63, 500, 835}) {
    bank.render(out.data() + done, piece);
    done += piece;
  }
  for (int i = 0; i < done; ++i) expected = expected * 1664525u + 1013904223u;
  EXPECT_EQ(bank.voice(voice).noiseState, expected);
}

struct BendCase {
  const char *name;
  tov::MpeSetup mpe;
  int bendChannel;
  int bendValue;
  // Bend in semitones of the notes on channels 0, 1, 2, 15 afterwards.
  float expected[4];
};

TEST_F(Voices, ABendMovesTheNotesItBelongsTo) {
  const BendCase cases[] = {
      {"no MPE: any channel bends all", {false, false, 15, 48}, 2, 16383, {2, 2, 2, 2}},
      {"no MPE: full down", {false, false, 15, 48}, 0, 0, {-2, -2, -2, -2}},
      {"lower zone: a member bends its own note", {true, false, 15, 48}, 1, 16383, {0, 48, 0, 0}},
      {"lower zone of 7: the manager bends the zone", {true, false, 7, 48}, 0, 0, {-2, -2, -2, 0}},
      {"lower zone of one: channel 2 is outside", {true, false, 1, 48}, 2, 16383, {0, 0, 2, 0}},
      {"upper zone: channel 2 is a member", {true, true, 13, 24}, 2, 16383, {0, 0, 24, 0}},
      {"upper zone: the manager is channel 16", {true, true, 13, 24}, 15, 16383, {0, 0, 2, 2}},
  };
  const int channels[4] = {0, 1, 2, 15};
  for (const BendCase &c : cases) {
    SCOPED_TRACE(c.name);
    bank.reset();
    settings.mpe = c.mpe;
    bank.configure(settings);
    for (int k = 0; k < 4; ++k) on(60 + k, channels[k]);
    send(static_cast<uint8_t>(0xE0 | c.bendChannel), static_cast<uint8_t>(c.bendValue & 0x7F),
         static_cast<uint8_t>(c.bendValue >> 7));
    for (int k = 0; k < 4; ++k) {
      const Voice &voice = bank.voice(k);
      ASSERT_EQ(voice.channel, channels[k]);
      EXPECT_FLOAT_EQ(voice.bendSemitones, c.expected[k]) << "channel " << channels[k] + 1;
    }
  }
}

// A member channel's bend sent before its note applies to that note, and the centre value
// is no bend at all.
TEST_F(Voices, AMemberBendBeforeTheNoteAndTheCentre) {
  settings.mpe = {true, false, 15, 48};
  bank.configure(settings);
  send(0xE3, 0, 32); // 4096: half down
  on(60, 3);
  EXPECT_FLOAT_EQ(bank.voice(0).bendSemitones, -24.0f);
  send(0xE3, 0, 64); // 8192
  EXPECT_FLOAT_EQ(bank.voice(0).bendSemitones, 0.0f);
}

} // namespace

namespace {

// Unison: each note takes one voice per copy, detuned across the detune and placed across
// the stereo field; its key-up releases every copy, and a new note steals whole notes.
TEST_F(Voices, UnisonCopiesAreDetunedPlacedAndReleasedTogether) {
  settings.unison = 3;
  settings.spread = 1.0f;
  settings.detuneCents = 20.0f;
  bank.configure(settings);
  on(60);
  run(0.01f);
  ASSERT_EQ(bank.soundingVoices(), 3);
  // Hard left, middle, hard right, with the power of one voice in all: by copy, the gains
  // into each channel and the detune.
  const float half = std::sqrt(1.0f / 3.0f), full = std::sqrt(2.0f / 3.0f);
  const struct {
    float left, right, cents;
  } placed[] = {{full, 0.0f, -20.0f}, {half, half, 0.0f}, {0.0f, full, 20.0f}};
  std::multiset<float> detunes;
  for (int v = 0; v < 3; ++v) {
    const Voice &voice = bank.voice(v);
    ASSERT_GE(voice.copy, 0);
    ASSERT_LT(voice.copy, 3);
    detunes.insert(voice.unisonCents);
    EXPECT_NEAR(voice.left, placed[voice.copy].left, 1e-6f) << voice.copy;
    EXPECT_NEAR(voice.right, placed[voice.copy].right, 1e-6f) << voice.copy;
    EXPECT_EQ(voice.unisonCents, placed[voice.copy].cents) << voice.copy;
  }
  EXPECT_EQ(detunes, (std::multiset<float>{-20.0f, 0.0f, 20.0f}));
  // Three notes of three copies in eight voices: the third takes the two free voices and
  // the oldest voice of the first note.
  on(64);
  on(67);
  EXPECT_EQ(keysDown(), (std::multiset<int>{60, 60, 64, 64, 64, 67, 67, 67}));
  off(64);
  EXPECT_EQ(keysDown(), (std::multiset<int>{60, 60, 67, 67, 67}));

  // Stereo: the hard-left copy is heard on the left only.
  settings.unison = 2;
  bank.configure(settings);
  bank.reset();
  on(69);
  std::vector<float> left(4800), right(4800);
  bank.render(left.data(), right.data(), 4800);
  float onlyLeft = 0.0f, onlyRight = 0.0f;
  for (size_t i = 0; i < left.size(); ++i) {
    onlyLeft = std::fmax(onlyLeft, std::fabs(left[i]));
    onlyRight = std::fmax(onlyRight, std::fabs(right[i]));
  }
  EXPECT_GT(onlyLeft, 0.1f);
  EXPECT_GT(onlyRight, 0.1f);
  for (int v = 0; v < 2; ++v) {
    const Voice &voice = bank.voice(v);
    EXPECT_EQ(voice.copy == 0 ? voice.right : voice.left, 0.0f) << voice.copy;
  }
}

} // namespace
