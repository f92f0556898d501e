// SPDX-License-Identifier: MIT
// Cobaltmouth Carrier through its loaded library, played by a synthetic voice on its audio
// input: the follow modes' pitches, snapping to every scale, harmony intervals, the retune
// and hold times, Mic Through, old chunks, and the one-track chain of carrier and vocoder.
// What it plays is measured on the link file it publishes into (this process's private
// /dev/shm).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hostkit/hostkit.h"
#include "link/link_reader.h"
#include "tests/support/synthetic_voice.h"
#include "tests/support/tone_analysis.h"

namespace {

using testing_support::cents;
using testing_support::noteHz;
using testing_support::partialFrequency;
using testing_support::synthesizeVoice;
using testing_support::tonePower;
using testing_support::VoiceRecipe;
using testing_support::VoiceTake;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// The largest magnitude of x[from, to).
float peakOf(const std::vector<float> &x, size_t from, size_t to) {
  float peak = 0.0f;
  for (size_t i = from; i < to && i < x.size(); ++i) peak = std::max(peak, std::fabs(x[i]));
  return peak;
}

double hzOfNote(double note) { return 440.0 * std::exp2((note - 69.0) / 12.0); }

VoiceTake steadyVoice(double hz, double seconds) {
  VoiceRecipe recipe;
  recipe.rate = kRate;
  recipe.seconds = seconds;
  recipe.snrDb = 30;
  recipe.pitch = [hz](double) { return hz; };
  return synthesizeVoice(recipe);
}

// The times of a saw's falling edges (its downward zero crossings, interpolated), and the
// pitch between each two, as (time in seconds, Hz).
std::vector<std::pair<double, double>> sawPitch(const std::vector<float> &x) {
  std::vector<double> edges;
  for (size_t i = 1; i < x.size(); ++i) {
    const double a = x[i - 1], b = x[i];
    if (a > 0.0 && b <= 0.0 && a - b > 0.05)
      edges.push_back((static_cast<double>(i) - 1.0 + a / (a - b)) / kRate);
  }
  std::vector<std::pair<double, double>> track;
  for (size_t k = 1; k < edges.size(); ++k)
    track.emplace_back(0.5 * (edges[k] + edges[k - 1]), 1.0 / (edges[k] - edges[k - 1]));
  return track;
}

class CarrierFollow : public ::testing::Test {
protected:
  void SetUp() override {
    std::string error;
    library = hostkit::Library::open(COBALTMOUTH_CARRIER_PLUGIN_PATH, error);
    ASSERT_TRUE(library) << error;
    instance = hostkit::Instance::create(library, &host);
    ASSERT_TRUE(instance);
    segment = audiolink::openLinkSegment();
    ASSERT_NE(segment, nullptr);
    // A plain saw with a short envelope, so the pitch and the level read directly.
    set("wave", "Saw");
    set("noise", "0");
    set("attack", "1");
    set("sustain", "100");
    set("release", "5");
  }

  void set(const char *id, const char *typed) { set(*instance, id, typed); }
  static void set(hostkit::Instance &target, const char *id, const char *typed) {
    const int index = target.findParameter(id);
    ASSERT_GE(index, 0) << id;
    std::string text = typed;
    ASSERT_EQ(target.dispatch(vst::effString2Parameter, index, 0, text.data()), 1) << id;
    // A choice shows the text it was set to: a misspelt one would leave the default.
    if (std::isalpha(static_cast<unsigned char>(typed[0])) != 0) {
      EXPECT_EQ(target.parameterDisplay(index), typed) << id;
    }
  }

  void send(std::initializer_list<std::array<uint8_t, 3>> messages) {
    hostkit::EventBlock events;
    for (const auto &m : messages) events.addMidi(0, m[0], m[1], m[2]);
    instance->dispatch(vst::effProcessEvents, 0, 0, events.events());
  }

  // Plays `voice` into both inputs in host blocks and returns what was published on bus 1,
  // one block's slots after another.
  std::vector<float> play(const std::vector<float> &voice) {
    std::vector<float> published;
    hostkit::ChannelBuffers in(2, kBlock), out(2, kBlock);
    for (size_t done = 0; done < voice.size(); done += kBlock) {
      const int n = static_cast<int>(std::min<size_t>(kBlock, voice.size() - done));
      for (int i = 0; i < n; ++i)
        in.channel(0)[i] = in.channel(1)[i] = voice[done + static_cast<size_t>(i)];
      const uint32_t before = segment->buses[0].publishCount;
      instance->process(in.pointers(), out.pointers(), n);
      EXPECT_EQ(segment->buses[0].publishCount, before + 1);
      const audiolink::LinkSlot &slot = segment->buses[0].slots[before % audiolink::kSlotCount];
      published.insert(published.end(), slot.left, slot.left + slot.frameCount);
    }
    return published;
  }

  hostkit::RecordingHost host;
  std::shared_ptr<hostkit::Library> library;
  std::unique_ptr<hostkit::Instance> instance;
  audiolink::LinkSegment *segment = nullptr;
};

TEST_F(CarrierFollow, NewParametersAndProgramsAreDescribed) {
  EXPECT_EQ(instance->effect()->numInputs, 2);
  EXPECT_EQ(instance->parameterDisplay(instance->findParameter("play")), "Keys");
  EXPECT_EQ(instance->parameterDisplay(instance->findParameter("scale")), "Chromatic");
  const char *names[] = {"Robot Follow", "Auto Choir in C", "Fifths", "Harmony Pad"};
  for (int p = 0; p < 4; ++p)
    EXPECT_EQ(instance->text(vst::effGetProgramNameIndexed, 8 + p), names[p]) << p;
  struct Shown {
    int program;
    const char *play, *scale, *harmony, *output;
  };
  const Shown shown[] = {{8, "Follow Scale", "Chromatic", "Third and Fifth", "Mic Through"},
                         {9, "Follow Scale", "Major", "Third and Fifth", "Mic Through"},
                         {10, "Harmony", "Major", "Fifth", "Mic Through"},
                         {0, "Keys", "Chromatic", "Third and Fifth", "Pass"}};
  for (const Shown &s : shown) {
    SCOPED_TRACE(s.program);
    instance->dispatch(vst::effSetProgram, 0, s.program);
    EXPECT_EQ(instance->parameterDisplay(instance->findParameter("play")), s.play);
    EXPECT_EQ(instance->parameterDisplay(instance->findParameter("scale")), s.scale);
    EXPECT_EQ(instance->parameterDisplay(instance->findParameter("harmony")), s.harmony);
    EXPECT_EQ(instance->parameterDisplay(instance->findParameter("output")), s.output);
  }
}

struct Snap {
  const char *play, *key, *scale;
  double sung;     // MIDI note, fractions as cents
  double expected; // MIDI note played
};

// A steady voice plays its own pitch in "Follow" and the nearest note of the scale in
// "Follow Scale", for every scale.
TEST_F(CarrierFollow, TheVoiceIsFollowedAndSnappedToEveryScale) {
  const Snap cases[] = {
      {"Follow", "C", "Chromatic", 57.0, 57.0},
      {"Follow", "C", "Major", 62.37, 62.37},
      {"Follow", "C", "Chromatic", 45.3, 45.3},
      {"Follow Scale", "C", "Chromatic", 69.46, 69.0},
      {"Follow Scale", "C", "Major", 66.2, 67.0},
      {"Follow Scale", "C#", "Natural Minor", 63.6, 64.0},
      {"Follow Scale", "D", "Harmonic Minor", 61.1, 61.0},
      {"Follow Scale", "G", "Major Pentatonic", 64.8, 64.0},
      {"Follow Scale", "A", "Minor Pentatonic", 62.3, 62.0},
      {"Follow Scale", "E", "Blues", 68.4, 69.0},
      {"Follow Scale", "D", "Dorian", 59.4, 59.0},
      {"Follow Scale", "F", "Major", 54.4, 55.0},
  };
  instance->start(kRate, kBlock);
  for (const Snap &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.play << " " << c.key << " " << c.scale << " sung " << c.sung);
    set("play", c.play);
    set("key", c.key);
    set("scale", c.scale);
    const VoiceTake take = steadyVoice(hzOfNote(c.sung), 0.5);
    const std::vector<float> carrier = play(take.samples);
    const std::vector<float> tail(carrier.end() - 3L * 4096, carrier.end());
    const double heard = partialFrequency(tail.data(), tail.size(), kRate, hzOfNote(c.expected));
    EXPECT_NEAR(cents(heard, hzOfNote(c.expected)), 0.0, 5.0);
    // Silence between cases, so each starts afresh.
    play(std::vector<float>(static_cast<size_t>(0.3 * kRate), 0.0f));
  }
}

struct Chord {
  const char *harmony;
  std::vector<uint8_t> held; // MIDI notes held
  // The voice's own second harmonic (an octave up) has a quarter of its power; a voice
  // there brings that note to the lead's level.
  std::vector<int> sounding, silent;
};

// "Harmony" plays the snapped voice with the fixed intervals, or with a held chord's.
TEST_F(CarrierFollow, HarmonyAddsTheHeldChordOrTheFixedIntervals) {
  const Chord cases[] = {
      {"Octave", {}, {57, 69}, {64, 61}},
      {"Fifth", {}, {57, 64}, {61, 60}},
      {"Third and Fifth", {}, {57, 61, 64}, {60, 62}},
      {"Minor Third and Fifth", {}, {57, 60, 64}, {61, 62}},
      {"Fourth and Octave", {}, {57, 62, 69}, {64, 61}},
      // A minor chord held on C: the voice on A gets a minor third and a fifth above it.
      {"Octave", {60, 63, 67}, {57, 60, 64}, {61, 62}},
      // A seventh chord, spread: its intervals above the lowest note.
      {"Fifth", {48, 52, 55, 58}, {57, 61, 64, 67}, {60, 62}},
  };
  set("play", "Harmony");
  set("scale", "Chromatic");
  instance->start(kRate, kBlock);
  const VoiceTake take = steadyVoice(hzOfNote(57.1), 0.6);
  for (const Chord &c : cases) {
    SCOPED_TRACE(testing::Message() << c.harmony << " with " << c.held.size() << " held");
    set("harmony", c.harmony);
    hostkit::EventBlock events;
    for (const uint8_t n : c.held) events.addMidi(0, 0x90, n, 100);
    instance->dispatch(vst::effProcessEvents, 0, 0, events.events());
    const std::vector<float> carrier = play(take.samples);
    const std::vector<float> tail(carrier.end() - 16384, carrier.end());
    const double lead = tonePower(tail.data(), tail.size(), kRate, noteHz(57));
    ASSERT_GT(lead, 0.0);
    for (const int n : c.sounding)
      EXPECT_GT(tonePower(tail.data(), tail.size(), kRate, noteHz(n)), 0.6 * lead) << n;
    for (const int n : c.silent)
      EXPECT_LT(tonePower(tail.data(), tail.size(), kRate, noteHz(n)), 0.01 * lead) << n;
    hostkit::EventBlock release;
    for (const uint8_t n : c.held) release.addMidi(0, 0x80, n, 0);
    instance->dispatch(vst::effProcessEvents, 0, 0, release.events());
    play(std::vector<float>(static_cast<size_t>(0.3 * kRate), 0.0f));
  }
}

// A sung step of two semitones reaches the new note over the retune time (after the
// tracker's detection), and at once at 0 ms.
TEST_F(CarrierFollow, TheRetuneTimeIsMet) {
  set("play", "Follow Scale");
  instance->start(kRate, kBlock);
  for (const double retuneMs : {0.0, 50.0, 150.0}) {
    SCOPED_TRACE(retuneMs);
    set("retune", std::to_string(static_cast<int>(retuneMs)).c_str());
    VoiceRecipe recipe;
    recipe.rate = kRate;
    recipe.seconds = 0.8;
    recipe.pitch = [](double t) { return t < 0.4 ? hzOfNote(57.0) : hzOfNote(59.0); };
    const VoiceTake take = synthesizeVoice(recipe);
    const auto track = sawPitch(play(take.samples));
    // The first time from which on the carrier is within 10 cents of the new note.
    double reached = 1e9, left = 1e9;
    for (const auto &[t, hz] : track) {
      if (t < 0.4) continue;
      if (left > 1e8 && std::fabs(cents(hz, hzOfNote(57.0))) > 10.0) left = t;
      if (std::fabs(cents(hz, hzOfNote(59.0))) <= 10.0) {
        if (reached > 1e8) reached = t;
      } else {
        reached = 1e9;
      }
    }
    ASSERT_LT(reached, 1e8);
    const double leftMs = 1000.0 * (left - 0.4), reachedMs = 1000.0 * (reached - 0.4);
    std::printf("retune %3.0f ms: leaves the old note after %.1f ms, on the new after %.1f ms\n",
                retuneMs, leftMs, reachedMs);
    // Detection takes up to 12 ms, a period of measurement about 4 ms more.
    EXPECT_LE(leftMs, 16.0);
    EXPECT_GE(reachedMs - leftMs, 0.8 * retuneMs);
    EXPECT_LE(reachedMs, retuneMs + 16.0);
    play(std::vector<float>(static_cast<size_t>(0.3 * kRate), 0.0f));
  }
}

// When the voice stops, the carrier holds its pitch for the hold time, then fades out.
TEST_F(CarrierFollow, UnvoicedInputHoldsThenFades) {
  set("play", "Follow");
  instance->start(kRate, kBlock);
  for (const double holdMs : {0.0, 100.0, 300.0}) {
    SCOPED_TRACE(holdMs);
    set("hold", std::to_string(static_cast<int>(holdMs)).c_str());
    VoiceTake take = steadyVoice(hzOfNote(60.0), 0.3);
    take.samples.resize(static_cast<size_t>(0.8 * kRate), 0.0f);
    const std::vector<float> carrier = play(take.samples);
    // The end of the last 5 ms window still at half the sounding level.
    const size_t window = static_cast<size_t>(0.005 * kRate);
    const float level =
        peakOf(carrier, static_cast<size_t>(0.2 * kRate), static_cast<size_t>(0.25 * kRate));
    size_t last = 0;
    for (size_t w = 0; w + window <= carrier.size(); w += window)
      if (peakOf(carrier, w, w + window) > 0.5f * level) last = w + window;
    const double soundsMs = 1000.0 * (static_cast<double>(last) / kRate - 0.3);
    std::printf("hold %3.0f ms: sounds %.1f ms after the voice\n", holdMs, soundsMs);
    // Within the 5 ms of one measuring window.
    EXPECT_GE(soundsMs, holdMs - 5.0);
    EXPECT_LE(soundsMs, holdMs + 20.0);
    EXPECT_LT(peakOf(carrier, carrier.size() - 4800, carrier.size()), 1e-4f);
  }
}

// The vibrato swings a held note by its depth at its rate once its delay has passed, and
// not before; the same in a follow mode.
TEST_F(CarrierFollow, VibratoSetsInAfterItsDelay) {
  set("vibdepth", "50");
  set("vibrate", "5");
  set("vibdelay", "300");
  instance->start(kRate, kBlock);
  for (const char *mode : {"Keys", "Follow Scale"}) {
    SCOPED_TRACE(mode);
    set("play", mode);
    const bool keys = std::string(mode) == "Keys";
    if (keys) send({{0x90, 57, 100}});
    const VoiceTake take = steadyVoice(hzOfNote(57.0), 1.5);
    const std::vector<float> voice =
        keys ? std::vector<float>(take.samples.size(), 0.0f) : take.samples;
    const auto track = sawPitch(play(voice));
    // The largest swing before the delay (after 30 ms of attack and tracking), and the
    // largest either way once it has faded in fully (at 0.55 s).
    double early = 0.0, up = -1e9, down = 1e9;
    for (const auto &[t, hz] : track) {
      const double c = cents(hz, hzOfNote(57.0));
      if (t > 0.03 && t < 0.28) early = std::max(early, std::fabs(c));
      if (t > 0.6) {
        up = std::max(up, c);
        down = std::min(down, c);
      }
    }
    EXPECT_LT(early, 2.0);
    EXPECT_NEAR(up, 50.0, 5.0);
    EXPECT_NEAR(down, -50.0, 5.0);
    // Five swings a second: count the upward crossings of the note in the last 0.8 s.
    int crossings = 0;
    double previous = 0.0;
    for (const auto &[t, hz] : track) {
      const double c = cents(hz, hzOfNote(57.0));
      if (t > 0.7 && previous < 0.0 && c >= 0.0) ++crossings;
      previous = c;
    }
    EXPECT_NEAR(crossings, 4, 1);
    if (keys) send({{0x80, 57, 0}});
    play(std::vector<float>(static_cast<size_t>(0.3 * kRate), 0.0f));
  }
}

// Unison in a follow mode: two copies of the followed note, hard left and right at the
// spread's ends, detuned to either side; the published carrier is stereo.
TEST_F(CarrierFollow, UnisonCopiesAreSpreadAcrossTheChannels) {
  set("play", "Follow Scale");
  set("unison", "2");
  set("spread", "100");
  set("detune", "20");
  instance->start(kRate, kBlock);
  const VoiceTake take = steadyVoice(hzOfNote(60.0), 0.5);
  std::vector<float> left, right;
  hostkit::ChannelBuffers in(2, kBlock), out(2, kBlock);
  for (size_t done = 0; done + kBlock <= take.samples.size(); done += kBlock) {
    for (int i = 0; i < kBlock; ++i)
      in.channel(0)[i] = in.channel(1)[i] = take.samples[done + static_cast<size_t>(i)];
    const uint32_t before = segment->buses[0].publishCount;
    instance->process(in.pointers(), out.pointers(), kBlock);
    const audiolink::LinkSlot &slot = segment->buses[0].slots[before % audiolink::kSlotCount];
    left.insert(left.end(), slot.left, slot.left + kBlock);
    right.insert(right.end(), slot.right, slot.right + kBlock);
  }
  const auto measured = [](const std::vector<float> &x) {
    const std::vector<float> tail(x.end() - 3L * 4096, x.end());
    return cents(partialFrequency(tail.data(), tail.size(), kRate, hzOfNote(60.0)), hzOfNote(60.0));
  };
  EXPECT_NEAR(measured(left), -20.0, 2.0);
  EXPECT_NEAR(measured(right), 20.0, 2.0);
}

// "Mic Through" passes the input on unchanged, whether the host processes in place or
// not, while the carrier is still published; "Mute" silences even an in-place buffer.
TEST_F(CarrierFollow, MicThroughPassesTheInputOn) {
  set("play", "Follow");
  instance->start(kRate, kBlock);
  const VoiceTake take = steadyVoice(220.0, 0.2);
  hostkit::ChannelBuffers in(2, kBlock), out(2, kBlock);
  for (const char *mode : {"Mic Through", "Mute"}) {
    set("output", mode);
    const bool through = std::string(mode) == "Mic Through";
    for (const bool inPlace : {false, true}) {
      SCOPED_TRACE(testing::Message() << mode << (inPlace ? " in place" : ""));
      for (size_t done = 0; done + kBlock <= take.samples.size(); done += kBlock) {
        for (int i = 0; i < kBlock; ++i) {
          in.channel(0)[i] = take.samples[done + static_cast<size_t>(i)];
          in.channel(1)[i] = -0.5f * in.channel(0)[i];
        }
        const std::vector<float> left(in.channel(0), in.channel(0) + kBlock);
        const std::vector<float> right(in.channel(1), in.channel(1) + kBlock);
        const uint32_t before = segment->buses[0].publishCount;
        instance->process(in.pointers(), inPlace ? in.pointers() : out.pointers(), kBlock);
        EXPECT_EQ(segment->buses[0].publishCount, before + 1);
        float *o0 = inPlace ? in.channel(0) : out.channel(0);
        float *o1 = inPlace ? in.channel(1) : out.channel(1);
        for (int i = 0; i < kBlock; ++i) {
          ASSERT_EQ(o0[i], through ? left[static_cast<size_t>(i)] : 0.0f) << i;
          ASSERT_EQ(o1[i], through ? right[static_cast<size_t>(i)] : 0.0f) << i;
        }
      }
    }
  }
}

// A chunk written before the follow parameters existed (its "output" a choice of two)
// loads with its own values and the new parameters at their defaults.
TEST_F(CarrierFollow, AnOlderChunkLoadsWithTheNewParametersAtTheirDefaults) {
  struct Entry {
    const char *id;
    float plain, normalized;
  };
  const Entry entries[] = {{"bus", 2, 2.0f / 3.0f},
                           {"output", 1, 1.0f},
                           {"level", -6, 0.5f},
                           {"wave", 1, 0.5f},
                           {"glide", 120, 0.06f}};
  std::vector<uint8_t> chunk = {'T', 'O', 'V', 'P'};
  const auto u32 = [&chunk](uint32_t v) {
    for (int b = 0; b < 4; ++b) chunk.push_back(static_cast<uint8_t>(v >> (8 * b)));
  };
  const auto f32 = [&u32](float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    u32(bits);
  };
  u32(2);
  u32(static_cast<uint32_t>(std::size(entries)));
  for (const Entry &e : entries) {
    chunk.push_back(static_cast<uint8_t>(std::strlen(e.id)));
    chunk.insert(chunk.end(), e.id, e.id + std::strlen(e.id));
    f32(e.plain);
    f32(e.normalized);
  }
  u32(0);
  ASSERT_EQ(
      instance->dispatch(vst::effSetChunk, 0, static_cast<intptr_t>(chunk.size()), chunk.data()),
      1);
  const auto shown = [this](const char *id) {
    return instance->parameterDisplay(instance->findParameter(id));
  };
  EXPECT_EQ(shown("bus"), "Bus 3");
  EXPECT_EQ(shown("output"), "Mute");
  EXPECT_EQ(shown("wave"), "Square");
  EXPECT_EQ(shown("play"), "Keys");
  EXPECT_EQ(shown("key"), "C");
  EXPECT_EQ(shown("harmony"), "Third and Fifth");
  EXPECT_EQ(shown("retune"), "20");
  EXPECT_EQ(shown("hold"), "150");
  EXPECT_EQ(shown("vibdepth"), "0");
}

// The one-track chain: the microphone into the carrier (following it, passing it on), the
// carrier's outputs into a vocoder on its bus, in one host cycle. The vocoder is heard in
// the very block in which the carrier first sounds, so the carrier reaches it with no
// block of delay, and it sounds at the pitch that was sung.
TEST_F(CarrierFollow, TheOneTrackChainVocodesWithNoCarrierDelay) {
  std::string error;
  auto vocoderLibrary = hostkit::Library::open(COBALTMOUTH_PLUGIN_PATH, error);
  ASSERT_TRUE(vocoderLibrary) << error;
  auto vocoder = hostkit::Instance::create(vocoderLibrary, &host);
  ASSERT_TRUE(vocoder);
  set("play", "Follow Scale");
  set("output", "Mic Through");
  set(*vocoder, "bus", "Bus 1");
  set(*vocoder, "cons", "0");
  instance->start(kRate, kBlock);
  vocoder->start(kRate, kBlock);
  VoiceTake take = steadyVoice(hzOfNote(55.0), 0.6);
  take.samples.insert(take.samples.begin(), 4 * kBlock + 100, 0.0f);
  hostkit::ChannelBuffers mic(2, kBlock), track(2, kBlock), vocoded(2, kBlock);
  int firstCarrierBlock = -1, firstVocodedBlock = -1;
  std::vector<float> heard;
  for (int b = 0; (static_cast<size_t>(b) + 1) * kBlock <= take.samples.size(); ++b) {
    for (int i = 0; i < kBlock; ++i)
      mic.channel(0)[i] = mic.channel(1)[i] =
          take.samples[static_cast<size_t>(b) * kBlock + static_cast<size_t>(i)];
    const uint32_t before = segment->buses[0].publishCount;
    instance->process(mic.pointers(), track.pointers(), kBlock);
    vocoder->process(track.pointers(), vocoded.pointers(), kBlock);
    const audiolink::LinkSlot &slot = segment->buses[0].slots[before % audiolink::kSlotCount];
    float carrierPeak = 0.0f, vocodedPeak = 0.0f;
    for (int i = 0; i < kBlock; ++i) {
      carrierPeak = std::fmax(carrierPeak, std::fabs(slot.left[i]));
      vocodedPeak = std::fmax(vocodedPeak, std::fabs(vocoded.channel(0)[i]));
      ASSERT_EQ(track.channel(0)[i], mic.channel(0)[i]);
    }
    if (firstCarrierBlock < 0 && carrierPeak > 0.0f) firstCarrierBlock = b;
    if (firstVocodedBlock < 0 && vocodedPeak > 1e-4f) firstVocodedBlock = b;
    heard.insert(heard.end(), vocoded.channel(0), vocoded.channel(0) + kBlock);
  }
  ASSERT_GE(firstCarrierBlock, 4);
  EXPECT_EQ(firstVocodedBlock, firstCarrierBlock);
  // The vocoded sound carries the sung note's harmonics, not those a semitone away.
  const std::vector<float> tail(heard.end() - 16384, heard.end());
  double on = 0.0, off = 0.0;
  for (int h = 1; h <= 6; ++h) {
    on += tonePower(tail.data(), tail.size(), kRate, h * noteHz(55));
    off += tonePower(tail.data(), tail.size(), kRate, h * noteHz(56));
  }
  EXPECT_GT(on, 30.0 * off);
}

} // namespace
