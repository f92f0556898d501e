// SPDX-License-Identifier: MIT
// Cobaltmouth Carrier through its loaded library, played with MIDI as a host plays it. What
// it plays is measured on the link file it publishes into (this process's private /dev/shm).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "framework/mpe_settings.h"
#include "hostkit/hostkit.h"
#include "link/link_reader.h"
#include "tests/support/manual_clock.h"
#include "tests/support/tone_analysis.h"

namespace {

using testing_support::cents;
using testing_support::noteHz;
using testing_support::partialFrequency;
using testing_support::tonePower;

struct Midi {
  int32_t delta;
  uint8_t status;
  uint8_t data1;
  uint8_t data2;
};

// The envelope of a square wave, whose magnitude is its level: the mean magnitude over
// `window` frames centred on each frame.
std::vector<double> envelopeOf(const std::vector<float> &x, size_t window) {
  std::vector<double> envelope(x.size(), 0.0);
  const size_t half = window / 2;
  double sum = 0.0;
  for (size_t i = 0; i < x.size() + half; ++i) {
    if (i < x.size()) sum += std::fabs(static_cast<double>(x[i]));
    if (i >= window) sum -= std::fabs(static_cast<double>(x[i - window]));
    if (i >= half) envelope[i - half] = sum / static_cast<double>(window);
  }
  return envelope;
}

// The first frame from `from` on where `envelope` has risen to `level` (or fallen to it).
size_t crossing(const std::vector<double> &envelope, size_t from, double level, bool rising) {
  for (size_t i = from; i < envelope.size(); ++i)
    if (rising ? envelope[i] >= level : envelope[i] <= level) return i;
  return envelope.size();
}

class CarrierPlugin : public ::testing::Test {
protected:
  void SetUp() override {
    std::string error;
    library = hostkit::Library::open(COBALTMOUTH_CARRIER_PLUGIN_PATH, error);
    ASSERT_TRUE(library) << error;
    instance = hostkit::Instance::create(library, &host);
    ASSERT_TRUE(instance);
    segment = audiolink::openLinkSegment();
    ASSERT_NE(segment, nullptr);
  }

  // Sets a parameter by its id from the text a user would type.
  void set(const char *id, const char *typed) { set(*instance, id, typed); }
  static void set(hostkit::Instance &target, const char *id, const char *typed) {
    const int index = target.findParameter(id);
    ASSERT_GE(index, 0) << id;
    std::string text = typed;
    ASSERT_EQ(target.dispatch(vst::effString2Parameter, index, 0, text.data()), 1) << id;
  }
  std::string display(const char *id) {
    return instance->parameterDisplay(instance->findParameter(id));
  }

  // Queues the messages for the next block.
  void send(const std::vector<Midi> &messages) {
    hostkit::EventBlock events;
    for (const Midi &m : messages) events.addMidi(m.delta, m.status, m.data1, m.data2);
    instance->dispatch(vst::effProcessEvents, 0, 0, events.events());
  }

  // Runs `frames` in blocks of `block` frames and returns what was published on `bus`,
  // checking that every block was published there whole, in pieces of one slot.
  std::vector<float> play(int frames, int bus = 1, int block = 512) {
    std::vector<float> published;
    hostkit::ChannelBuffers out(2, block);
    for (int done = 0; done < frames; done += block) {
      const int n = std::min(block, frames - done);
      const uint32_t before = segment->buses[bus - 1].publishCount;
      instance->process(nullptr, out.pointers(), n);
      const auto pieces =
          static_cast<uint32_t>((n + audiolink::kSlotFrames - 1) / audiolink::kSlotFrames);
      EXPECT_EQ(segment->buses[bus - 1].publishCount, before + pieces);
      for (int p = 0; p < static_cast<int>(pieces); ++p) {
        const audiolink::LinkSlot &slot =
            segment->buses[bus - 1]
                .slots[(before + static_cast<uint32_t>(p)) % audiolink::kSlotCount];
        const int expected = std::min(audiolink::kSlotFrames, n - audiolink::kSlotFrames * p);
        EXPECT_EQ(slot.frameCount, expected);
        published.insert(published.end(), slot.left, slot.left + expected);
      }
    }
    return published;
  }

  // Frequency of the partial near `guess` in a steady stretch of `seconds` after the attack.
  double measure(double rate, double guess, size_t window = 4096) {
    play(static_cast<int>(0.05 * rate));
    const std::vector<float> tone = play(static_cast<int>(3 * window));
    return partialFrequency(tone.data(), tone.size(), rate, guess, window);
  }

  hostkit::RecordingHost host;
  std::shared_ptr<hostkit::Library> library;
  std::unique_ptr<hostkit::Instance> instance;
  audiolink::LinkSegment *segment = nullptr;
};

TEST_F(CarrierPlugin, IsAnInstrumentWithItsOwnIdentity) {
  const vst::AEffect &e = *instance->effect();
  EXPECT_EQ(e.uniqueID, vst::fourCC('Z', 'C', 'm', 'c'));
  EXPECT_EQ(e.flags, vst::effFlagsCanReplacing | vst::effFlagsProgramChunks | vst::effFlagsIsSynth);
  EXPECT_EQ(e.numInputs, 2);
  EXPECT_EQ(e.numOutputs, 2);
  EXPECT_EQ(e.numPrograms, 12);
  EXPECT_EQ(instance->text(vst::effGetEffectName), "Cobaltmouth Carrier");
  EXPECT_EQ(instance->text(vst::effGetVendorString), "ZEMBRA7");
  EXPECT_EQ(instance->dispatch(vst::effGetPlugCategory), vst::kPlugCategSynth);
  for (const char *capability : {"receiveVstMidiEvent", "receiveVstEvents", "MPE"}) {
    std::string text = capability;
    EXPECT_EQ(instance->dispatch(vst::effCanDo, 0, 0, text.data()), 1) << capability;
  }
  const char *names[] = {"Saw Choir", "Square Robot", "Stack Pad"};
  for (int p = 0; p < 3; ++p)
    EXPECT_EQ(instance->text(vst::effGetProgramNameIndexed, p), names[p]) << p;
  EXPECT_EQ(instance->parameterName(instance->findParameter("bus")), "Bus");
  EXPECT_EQ(display("output"), "Pass");
}

// A program sets the sound and, unless "Keep Bus" is on, the bus.
TEST_F(CarrierPlugin, ProgramsSetTheSoundAndKeepBusHoldsTheBus) {
  set("bus", "Bus 3");
  instance->dispatch(vst::effSetProgram, 0, 1);
  EXPECT_EQ(display("wave"), "Square");
  EXPECT_EQ(display("bus"), "Bus 1");
  set("bus", "Bus 3");
  set("keepbus", "On");
  instance->dispatch(vst::effSetProgram, 0, 2);
  EXPECT_EQ(display("wave"), "Stack");
  EXPECT_EQ(display("bus"), "Bus 3");
  EXPECT_EQ(display("keepbus"), "On");
}

// A note's fundamental, measured on the published carrier, is within a cent of its pitch
// across the keyboard, at both common rates.
TEST_F(CarrierPlugin, NotesSoundAtTheirPitch) {
  for (double rate : {44100.0, 48000.0}) {
    instance->start(rate, 512);
    for (int note : {28, 40, 52, 64, 69, 76, 88, 100, 108}) {
      SCOPED_TRACE(testing::Message() << "note " << note << " at " << rate);
      send({{0, 0x90, static_cast<uint8_t>(note), 100}});
      const double expected = noteHz(note);
      const size_t window = note < 40 ? 8192 : 4096;
      EXPECT_NEAR(cents(measure(rate, expected, window), expected), 0.0, 1.0);
      send({{0, 0xB0, 120, 0}});
    }
  }
}

// A rate the instrument cannot use leaves the one it had, so notes keep their pitch.
TEST_F(CarrierPlugin, AnUnusableRateLeavesThePitchAlone) {
  instance->start(48000.0, 512);
  for (float rate : {0.0f, 1.0f, -44100.0f, 1e30f, 800000.0f}) {
    SCOPED_TRACE(rate);
    instance->dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate);
    instance->dispatch(vst::effMainsChanged, 0, 1);
    send({{0, 0x90, 69, 100}});
    EXPECT_NEAR(cents(measure(48000.0, 440.0), 440.0), 0.0, 1.0);
    send({{0, 0xB0, 120, 0}});
  }
}

TEST_F(CarrierPlugin, PitchBendMovesByItsRange) {
  struct Case {
    const char *range;
    int value;
    double semitones;
  };
  const Case cases[] = {{"2", 16383, 2.0}, {"12", 0, -12.0}, {"7", 4096, -3.5}, {"24", 8192, 0}};
  instance->start(48000.0, 512);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.range << " semitones, bend " << c.value);
    set("bendrange", c.range);
    send({{0, 0xE0, static_cast<uint8_t>(c.value & 0x7F), static_cast<uint8_t>(c.value >> 7)},
          {0, 0x90, 64, 100}});
    const double expected = noteHz(64 + c.semitones);
    EXPECT_NEAR(cents(measure(48000.0, expected), expected), 0.0, 1.0);
    send({{0, 0xB0, 120, 0}});
  }
}

// With a glide time set, a new note starts at the last note's pitch and moves to its own
// evenly in semitones over that time, up or down: measured a quarter, half and three
// quarters of the way, where a glide the wrong way would sound at no partial of the right
// pitch, and once more well after the glide.
TEST_F(CarrierPlugin, GlideMovesFromTheLastNoteOverItsTime) {
  struct Case {
    int from, to;
  };
  const double rate = 48000.0;
  const double glideSeconds = 0.4;
  for (const Case &c : {Case{60, 67}, Case{67, 60}}) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
    instance = hostkit::Instance::create(library, &host);
    ASSERT_TRUE(instance);
    instance->start(rate, 480);
    set("glide", "400");
    const auto from = static_cast<uint8_t>(c.from), to = static_cast<uint8_t>(c.to);
    send({{0, 0x90, from, 100}});
    EXPECT_NEAR(cents(measure(rate, noteHz(c.from)), noteHz(c.from)), 0.0, 1.0)
        << "no glide on the first";
    // Silence the first note, so only the gliding one sounds.
    send({{0, 0xB0, 120, 0}, {0, 0x90, to, 100}});
    const std::vector<float> glide = play(static_cast<int>(0.7 * rate), 1, 480);
    const size_t window = 1024;
    // The measure over three windows gives the frequency one window after their start.
    for (double share : {0.25, 0.5, 0.75}) {
      SCOPED_TRACE(share);
      const double note = c.from + share * (c.to - c.from);
      const size_t at = static_cast<size_t>(share * glideSeconds * rate) - window;
      const double heard =
          partialFrequency(glide.data() + at, 3 * window, rate, noteHz(note), window);
      EXPECT_NEAR(cents(heard, noteHz(note)), 0.0, 10.0);
    }
    const size_t after = static_cast<size_t>((glideSeconds + 0.02) * rate);
    const double end =
        partialFrequency(glide.data() + after, glide.size() - after, rate, noteHz(c.to), 4096);
    EXPECT_NEAR(cents(end, noteHz(c.to)), 0.0, 1.0);
  }
}

// The envelope keeps its times in seconds when the host switches to another rate with the
// same settings: the attack's half way up, the decay's half way down to the sustain level
// and the release's fall by 20 dB (a third of its 60 dB).
TEST_F(CarrierPlugin, EnvelopeTimesHoldAtEveryRate) {
  set("wave", "Square");
  set("attack", "50");
  set("decay", "300");
  set("sustain", "50");
  set("release", "300");
  for (double rate : {48000.0, 96000.0, 44100.0}) {
    SCOPED_TRACE(rate);
    instance->suspend();
    instance->start(rate, 512);
    send({{0, 0x90, 69, 100}});
    std::vector<float> x = play(static_cast<int>(0.6 * rate));
    const size_t off = x.size();
    send({{0, 0x80, 69, 0}});
    const std::vector<float> released = play(static_cast<int>(0.3 * rate));
    x.insert(x.end(), released.begin(), released.end());

    const std::vector<double> envelope = envelopeOf(x, static_cast<size_t>(0.002 * rate));
    const auto at = [&](double seconds) { return static_cast<size_t>(seconds * rate); };
    double sustain = 0.0;
    for (size_t i = at(0.45); i < at(0.55); ++i) sustain += envelope[i];
    sustain /= static_cast<double>(at(0.55) - at(0.45));
    ASSERT_GT(sustain, 0.05);
    const auto seconds = [&](size_t frames) { return static_cast<double>(frames) / rate; };
    // Full level is twice the sustain level, reached at the end of the attack.
    EXPECT_NEAR(seconds(crossing(envelope, 0, sustain, true)), 0.025, 0.001) << "attack";
    const size_t peak = at(0.05);
    EXPECT_NEAR(seconds(crossing(envelope, peak, 1.5 * sustain, false) - peak),
                0.3 * 20.0 * std::log10(2.0) / 60.0, 0.001)
        << "decay";
    EXPECT_NEAR(seconds(crossing(envelope, off, 0.1 * sustain, false) - off), 0.1, 0.001)
        << "release";
    send({{0, 0xB0, 120, 0}});
  }
}

// A note played again while it sounds, held or released, goes on from the level it reached:
// its envelope never dips (no click), and the new attack climbs back to full level.
TEST_F(CarrierPlugin, ARetriggeredNoteGoesOnFromItsLevel) {
  const double rate = 48000.0;
  for (bool releasedFirst : {false, true}) {
    SCOPED_TRACE(releasedFirst ? "released" : "held");
    instance = hostkit::Instance::create(library, &host);
    ASSERT_TRUE(instance);
    set("wave", "Square");
    set("attack", "50");
    set("decay", "100");
    set("sustain", "50");
    set("release", "300");
    instance->start(rate, 480);
    send({{0, 0x90, 69, 100}});
    std::vector<float> x = play(static_cast<int>(0.3 * rate), 1, 480);
    if (releasedFirst) {
      send({{0, 0x80, 69, 0}});
      const std::vector<float> releasing = play(static_cast<int>(0.05 * rate), 1, 480);
      x.insert(x.end(), releasing.begin(), releasing.end());
    }
    const size_t again = x.size();
    send({{0, 0x90, 69, 100}});
    const std::vector<float> retriggered = play(static_cast<int>(0.2 * rate), 1, 480);
    x.insert(x.end(), retriggered.begin(), retriggered.end());

    const size_t window = 96;
    const std::vector<double> envelope = envelopeOf(x, window);
    const double sustain = envelope[static_cast<size_t>(0.25 * rate)];
    const double before = envelope[again - window / 2];
    double lowest = before, highest = 0.0;
    for (size_t i = again - window / 2; i < again + static_cast<size_t>(0.01 * rate); ++i)
      lowest = std::fmin(lowest, envelope[i]);
    for (size_t i = again; i < again + static_cast<size_t>(0.1 * rate); ++i)
      highest = std::fmax(highest, envelope[i]);
    ASSERT_GT(before, 0.01);
    EXPECT_GT(lowest, 0.95 * before);
    EXPECT_GT(highest, 1.8 * sustain);
  }
}

// At sustain 0 a held note's voice is free once the note has decayed: with all eight voices
// held that long, a new note takes a free voice and sounds exactly as in a fresh instance
// (a voice still counted as sounding would be taken over with its running phases).
TEST_F(CarrierPlugin, AtSustainZeroADecayedNoteFreesItsVoice) {
  const auto prepare = [&] {
    set("sustain", "0");
    set("decay", "20");
    instance->start(48000.0, 512);
  };
  prepare();
  std::vector<Midi> chord;
  for (const int n : {48, 52, 55, 59, 62, 65, 69, 72})
    chord.push_back({0, 0x90, static_cast<uint8_t>(n), 100});
  send(chord);
  play(24000);
  send({{0, 0x90, 76, 100}});
  const std::vector<float> afterDecay = play(4096);

  instance = hostkit::Instance::create(library, &host);
  ASSERT_TRUE(instance);
  prepare();
  send({{0, 0x90, 76, 100}});
  const std::vector<float> alone = play(4096);
  ASSERT_EQ(afterDecay.size(), alone.size());
  for (size_t i = 0; i < alone.size(); ++i) ASSERT_EQ(afterDecay[i], alone[i]) << "frame " << i;
  float loudest = 0.0f;
  for (float v : alone) loudest = std::fmax(loudest, std::fabs(v));
  EXPECT_GT(loudest, 0.05f);
}

// A note-on inside a block starts the note at its frame: the carrier is silent before it,
// also in the second slot-sized piece of a long block.
TEST_F(CarrierPlugin, ANoteStartsAtItsFrameInTheBlock) {
  struct Case {
    int block;
    int delta;
    int startsAt;
  };
  const Case cases[] = {{256, 0, 0},     {256, 1, 1},        {256, 100, 100},   {256, 255, 255},
                        {256, 300, 255}, {4096, 3000, 3000}, {4096, 2048, 2048}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.delta << " in " << c.block);
    auto fresh = hostkit::Instance::create(library, &host);
    ASSERT_TRUE(fresh);
    instance = std::move(fresh);
    set("attack", "1");
    instance->start(48000.0, c.block);
    send({{c.delta, 0x90, 60, 127}});
    const std::vector<float> carrier = play(2 * c.block, 1, c.block);
    float before = 0.0f, early = 0.0f, later = 0.0f;
    const auto startsAt = static_cast<size_t>(c.startsAt);
    for (size_t i = 0; i < startsAt; ++i) before = std::fmax(before, std::fabs(carrier[i]));
    for (size_t i = startsAt; i < startsAt + 4; ++i)
      early = std::fmax(early, std::fabs(carrier[i]));
    for (size_t i = startsAt + 48; i < startsAt + 96; ++i)
      later = std::fmax(later, std::fabs(carrier[i]));
    EXPECT_EQ(before, 0.0f);
    EXPECT_GT(early, 0.0f);
    EXPECT_GT(later, 0.05f);
  }
}

// Eight notes sound together; a ninth takes the oldest note's voice.
TEST_F(CarrierPlugin, ANinthNoteTakesTheOldestVoice) {
  const double rate = 48000.0;
  instance->start(rate, 512);
  const int chord[] = {48, 52, 55, 59, 62, 65, 69, 72};
  std::vector<Midi> notes;
  for (int n : chord) notes.push_back({0, 0x90, static_cast<uint8_t>(n), 100});
  send(notes);
  play(4800);
  std::vector<float> eight = play(8192);
  send({{0, 0x90, 76, 100}});
  play(4800);
  std::vector<float> nine = play(8192);
  auto power = [&](const std::vector<float> &x, int note) {
    return tonePower(x.data(), x.size(), rate, noteHz(note));
  };
  const double reference = power(eight, 52);
  for (int n : chord) EXPECT_GT(power(eight, n), 0.2 * reference) << n;
  EXPECT_LT(power(nine, 48), 1e-4 * reference);
  for (int n : {52, 72, 76}) EXPECT_GT(power(nine, n), 0.2 * reference) << n;
}

// In an MPE zone set through the host's MPE record, each member channel's bend moves only
// its own note.
TEST_F(CarrierPlugin, MpeMemberChannelsBendTheirOwnNotes) {
  tov::MpeSettings mpe{};
  mpe.size = sizeof mpe;
  mpe.enabled = 1;
  mpe.upperZone = 0;
  mpe.firstMemberChannel = 1;
  mpe.lastMemberChannel = 15;
  mpe.pitchBendRange = 2;
  ASSERT_EQ(instance->dispatch(vst::effVendorSpecific, vst::fourCC('M', 'P', 'E', 's'), 2, &mpe),
            1);
  EXPECT_EQ(display("mpe"), "On");
  const double rate = 48000.0;
  instance->start(rate, 512);
  send({{0, 0x91, 60, 100}, {0, 0x92, 67, 100}});
  play(2400);
  struct Step {
    Midi bend;
    double first, second; // pitches of the notes on member channels 2 and 3 afterwards
  };
  const Step steps[] = {
      {{0, 0xE1, 0x7F, 0x7F}, 62, 67}, {{0, 0xE2, 0, 0}, 62, 65}, {{0, 0xE1, 0, 0x40}, 60, 65}};
  for (const Step &s : steps) {
    SCOPED_TRACE(testing::Message() << "after bend on channel " << (s.bend.status & 15) + 1);
    send({s.bend});
    play(2400);
    const std::vector<float> x = play(3 * 4096);
    EXPECT_NEAR(cents(partialFrequency(x.data(), x.size(), rate, noteHz(s.first)), noteHz(s.first)),
                0.0, 1.0);
    EXPECT_NEAR(
        cents(partialFrequency(x.data(), x.size(), rate, noteHz(s.second)), noteHz(s.second)), 0.0,
        1.0);
  }
}

// Each host block is published on the chosen bus, in slot-sized pieces, each stamped with
// the host position of its first frame; "Pass" plays it, "Mute" only publishes it.
TEST_F(CarrierPlugin, PublishesWithTheHostPositionAndPassesOrMutes) {
  set("bus", "Bus 2");
  instance->start(48000.0, 4096);
  host.answerTime = true;
  host.timeInfo.flags = vst::kVstTransportPlaying;
  host.timeInfo.samplePos = 96000.0;
  host.timeInfo.sampleRate = 48000.0;
  hostkit::ChannelBuffers out(2, 4096);
  for (const char *mode : {"Pass", "Mute"}) {
    SCOPED_TRACE(mode);
    set("output", mode);
    send({{0, 0x90, 60, 100}});
    out.fill(0.5f);
    const uint32_t before = segment->buses[1].publishCount;
    const uint32_t onBus1 = segment->buses[0].publishCount;
    instance->process(nullptr, out.pointers(), 4096);
    ASSERT_EQ(segment->buses[1].publishCount, before + 2);
    EXPECT_EQ(segment->buses[0].publishCount, onBus1);
    float loudest = 0.0f;
    for (uint32_t p = 0; p < 2; ++p) {
      const audiolink::LinkSlot &s = segment->buses[1].slots[(before + p) % audiolink::kSlotCount];
      EXPECT_EQ(s.frameCount, 2048);
      EXPECT_EQ(s.hasPosition, 1u);
      EXPECT_EQ(s.samplePosition, 96000.0 + 2048.0 * p);
      for (uint32_t i = 0; i < 2048; ++i) {
        const float heard = std::string(mode) == "Pass" ? s.left[i] : 0.0f;
        loudest = std::fmax(loudest, std::fabs(s.left[i]));
        ASSERT_EQ(s.right[i], s.left[i]) << i;
        ASSERT_EQ(out.channel(0)[2048 * p + i], heard) << i;
        ASSERT_EQ(out.channel(1)[2048 * p + i], heard) << i;
      }
    }
    EXPECT_GT(loudest, 0.05f);
    send({{0, 0xB0, 120, 0}});
  }
}

// One sender per bus: while a carrier holds its bus, a second carrier or a Cobaltmouth Send
// set to that bus publishes nothing there (the second carrier still plays on its own
// outputs); once the holder is gone, the next preparation takes the bus.
TEST_F(CarrierPlugin, PublishesOnlyWhileItHoldsItsBus) {
  std::string error;
  auto sendLibrary = hostkit::Library::open(COBALTMOUTH_SEND_PLUGIN_PATH, error);
  ASSERT_TRUE(sendLibrary) << error;
  auto second = hostkit::Instance::create(library, &host);
  auto sender = hostkit::Instance::create(sendLibrary, &host);
  ASSERT_TRUE(second && sender);
  set("bus", "Bus 2");
  set(*second, "bus", "Bus 2");
  set(*sender, "bus", "Bus 2");
  for (hostkit::Instance *i : {instance.get(), second.get(), sender.get()}) i->start(48000.0, 256);
  hostkit::EventBlock note;
  note.addMidi(0, 0x90, 60, 100);
  second->dispatch(vst::effProcessEvents, 0, 0, note.events());
  hostkit::ChannelBuffers in(2, 256), out(2, 256);
  in.fill(0.25f);
  const audiolink::LinkBus &bus2 = segment->buses[1];
  uint32_t before = bus2.publishCount;
  instance->process(nullptr, out.pointers(), 256);
  EXPECT_EQ(bus2.publishCount, before + 1) << "the holder publishes";
  second->process(nullptr, out.pointers(), 256);
  sender->process(in.pointers(), out.pointers(), 256);
  EXPECT_EQ(bus2.publishCount, before + 1) << "the others do not";
  float heard = 0.0f;
  second->process(nullptr, out.pointers(), 256);
  for (int i = 0; i < 256; ++i) heard = std::fmax(heard, std::fabs(out.channel(0)[i]));
  EXPECT_GT(heard, 0.01f) << "a refused carrier still plays";

  instance.reset();
  sender.reset();
  second->dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
  second->dispatch(vst::effMainsChanged, 0, 1);
  before = bus2.publishCount;
  second->process(nullptr, out.pointers(), 256);
  EXPECT_EQ(bus2.publishCount, before + 1) << "the bus is free again";
}

// The carrier and the vocoder loaded in one process meet on the link: the vocoder hears
// nothing from a carrier on another bus, and vocodes with one on its own bus.
TEST_F(CarrierPlugin, AVocoderInTheSameProcessVocodesWithIt) {
  std::string error;
  auto vocoderLibrary = hostkit::Library::open(COBALTMOUTH_PLUGIN_PATH, error);
  ASSERT_TRUE(vocoderLibrary) << error;
  // Whatever was published on bus 4 before is stale once 160 ms have passed.
  manual_clock::ManualClock clock;
  clock.advanceMs(200);
  for (const char *carrierBus : {"Bus 3", "Bus 4"}) {
    SCOPED_TRACE(carrierBus);
    auto carrier = hostkit::Instance::create(library, &host);
    auto vocoder = hostkit::Instance::create(vocoderLibrary, &host);
    ASSERT_TRUE(carrier && vocoder);
    set(*carrier, "bus", carrierBus);
    set(*vocoder, "bus", "Bus 4");
    set(*vocoder, "cons", "0");
    carrier->start(48000.0, 256);
    vocoder->start(48000.0, 256);
    hostkit::EventBlock chord;
    for (const uint8_t n : {uint8_t{48}, uint8_t{55}, uint8_t{64}}) chord.addMidi(0, 0x90, n, 100);
    carrier->dispatch(vst::effProcessEvents, 0, 0, chord.events());

    hostkit::ChannelBuffers played(2, 256), voice(2, 256), vocoded(2, 256);
    double energy = 0.0;
    for (int block = 0; block < 100; ++block) {
      for (int i = 0; i < 256; ++i) {
        const int frame = block * 256 + i;
        voice.channel(0)[i] = voice.channel(1)[i] =
            0.3f * std::sin(2.0f * 3.14159265f * 300.0f * static_cast<float>(frame) / 48000.0f);
      }
      carrier->process(nullptr, played.pointers(), 256);
      vocoder->process(voice.pointers(), vocoded.pointers(), 256);
      if (block >= 50)
        for (int i = 0; i < 256; ++i) {
          const float v = vocoded.channel(0)[i];
          energy += static_cast<double>(v * v);
        }
    }
    const double rms = std::sqrt(energy / (50.0 * 256.0));
    if (std::string(carrierBus) == "Bus 4")
      EXPECT_GT(rms, 1e-3);
    else
      EXPECT_LT(rms, 1e-5);
  }
}

} // namespace
