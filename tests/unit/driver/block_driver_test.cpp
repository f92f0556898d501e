// SPDX-License-Identifier: MIT
// runBlock seen through small plug-in classes: preparation, reset, the block
// record, MIDI intake and output, output clearing and gain, and the host transport.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "tests/unit/driver/driven.h"

namespace {

using ::testing::ElementsAre;
using testing_support::Driven;
using testing_support::kFrames;
using testing_support::ProbePlugin;

// Keeps the order render saw, so a matcher on the result checks the sorting as well as the clamped
// values.
std::vector<int32_t> offsets(const std::vector<tov::MidiMessage> &events) {
  std::vector<int32_t> result;
  for (const tov::MidiMessage &m : events) result.push_back(m.frameOffset);
  return result;
}

// Reads the first data byte whatever the status is. The tests give each message a different one,
// so it serves as a tag that shows where each message ended up.
std::vector<int> notes(const std::vector<tov::MidiMessage> &events) {
  std::vector<int> result;
  for (const tov::MidiMessage &m : events) result.push_back(m.data[1]);
  return result;
}

// A frame count of zero or less ends the call before any of its steps: no preparation, no time
// request, no clearing of outputs, no use of queued messages. The note sent beforehand must still
// be waiting when a block with frames arrives.
TEST(BlockDriver, NoFramesTouchesNothingAndKeepsTheQueue) {
  Driven<> d;
  hostkit::EventBlock events;
  events.addMidi(3, 0x90, 60, 100);
  d.send(events);
  d.out.fill(7.0f);
  // Forgets the calls recorded so far, so that the check for an empty call list covers only the
  // three process calls below.
  d.host.clear();
  for (int frames : {0, -1, -256}) d.process(frames);
  EXPECT_TRUE(d.plugin.calls.empty());
  EXPECT_TRUE(d.host.calls.empty());
  EXPECT_EQ(d.out.channel(0)[0], 7.0f);
  EXPECT_EQ(tov::PluginControl(d.plugin).midiIn().count, 1);
  // The first block with frames is also the first render, and it gets the note that the empty
  // calls left in the queue.
  d.process();
  ASSERT_EQ(d.plugin.renders.size(), 1u);
  EXPECT_THAT(notes(d.plugin.renders[0].events), ElementsAre(60));
}

// The callback finds its plug-in through the record's object pointer. With that pointer null, or
// with no record at all, it has to return without touching the outputs, which keep their 7.0.
TEST(BlockDriver, ARecordWithoutAnInstanceProcessesNothing) {
  Driven<> d;
  // A copy, so clearing its object pointer leaves the driven instance's own record intact.
  vst::AEffect orphan = *d.instance->effect();
  orphan.object = nullptr;
  d.out.fill(7.0f);
  orphan.processReplacing(&orphan, d.in.pointers(), d.out.pointers(), kFrames);
  orphan.processReplacing(nullptr, d.in.pointers(), d.out.pointers(), kFrames);
  EXPECT_TRUE(d.plugin.calls.empty());
  EXPECT_TRUE(d.host.calls.empty());
  EXPECT_EQ(d.out.channel(0)[0], 7.0f);
}

// The input and output pointers are compared by address: when the host's buffers are separate,
// render works directly on them and not on copies. The block is 100 frames long, so the count must
// come from the call and not from a stored block size.
TEST(BlockDriver, RecordCarriesChannelsFramesAndRate) {
  Driven<> d;
  d.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
  d.process(100);
  ASSERT_EQ(d.plugin.renders.size(), 1u);
  const tov::ProcessBlock &block = d.plugin.renders[0].block;
  EXPECT_EQ(block.inputs, d.in.pointers());
  EXPECT_EQ(block.outputs, d.out.pointers());
  EXPECT_EQ(block.numInputs, 2);
  EXPECT_EQ(block.numOutputs, 2);
  EXPECT_EQ(block.numFrames, 100);
  EXPECT_EQ(block.sampleRate, 48000.0);
  EXPECT_EQ(block.numEvents, 0);
}

// The host's announced block size against the frames it really sends. Prepare gets the announced
// size if that is positive, otherwise the length of the first block; the stored size then grows to
// the largest block seen.
struct PrepareCase {
  int32_t hostBlockSize;
  int frames;
  int expectedPrepareSize;
  int32_t blockSizeAfter;
};

class PrepareOnDemand : public ::testing::TestWithParam<PrepareCase> {};

// With {512, 1024}, prepare is called with 512, the first block raises the stored size to 1024,
// and neither the second block nor the half-sized third one prepares again. A longer block is only
// recorded and a shorter one changes nothing, so the call list holds one prepare and three
// renders.
TEST_P(PrepareOnDemand, PreparesOnceThenOnlyRecordsLargerBlocks) {
  const PrepareCase c = GetParam();
  Driven<> d;
  d.dispatch(vst::effSetBlockSize, 0, c.hostBlockSize);
  d.process(c.frames);
  d.process(c.frames);
  d.process(c.frames / 2);
  ASSERT_EQ(d.plugin.prepares.size(), 1u);
  EXPECT_EQ(d.plugin.prepares[0].first, c.expectedPrepareSize);
  EXPECT_EQ(d.plugin.prepares[0].second, 44100.0);
  EXPECT_EQ(tov::PluginControl(d.plugin).blockSize(), c.blockSizeAfter);
  EXPECT_TRUE(tov::PluginControl(d.plugin).prepared());
  EXPECT_THAT(d.plugin.calls, ElementsAre("prepare", "render", "render", "render"));
}

// The rows in order: no size announced, a negative size treated the same way, a block longer than
// announced, and a block shorter than announced, which must not shrink the stored 512.
INSTANTIATE_TEST_SUITE_P(BlockDriver, PrepareOnDemand,
                         ::testing::Values(PrepareCase{0, 300, 300, 300},
                                           PrepareCase{-4, 64, 64, 64},
                                           PrepareCase{512, 1024, 512, 1024},
                                           PrepareCase{512, 256, 512, 512}));

// A change takes effect at the next block, not inside the dispatch. The rate change prepares with
// the old size of 256 and the new rate, the size change with 64 and the rate already set, and the
// fourth block finds nothing changed, which leaves three preparations in all.
TEST(BlockDriver, RateOrSizeChangePreparesAgainWithTheNewValues) {
  Driven<> d;
  d.process();
  d.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 96000.0f);
  d.process();
  d.dispatch(vst::effSetBlockSize, 0, 64);
  d.process();
  d.process();
  ASSERT_EQ(d.plugin.prepares.size(), 3u);
  EXPECT_EQ(d.plugin.prepares[1], std::make_pair(256, 96000.0));
  EXPECT_EQ(d.plugin.prepares[2], std::make_pair(64, 96000.0));
}

// The request is a flag and not a counter: two program changes before one block lead to a single
// reset. It stays set until process runs the reset ahead of render and is clear afterwards, so the
// third block only renders.
TEST(BlockDriver, RequestedResetRunsOnceBeforeTheNextRender) {
  Driven<> d;
  d.process();
  d.dispatch(vst::effSetProgram, 0, testing_support::kThreeAndSeven);
  d.dispatch(vst::effSetProgram, 0, testing_support::kModeRight);
  EXPECT_TRUE(tov::PluginControl(d.plugin).resetRequested());
  d.process();
  d.process();
  EXPECT_THAT(d.plugin.calls, ElementsAre("prepare", "render", "reset", "render", "render"));
  EXPECT_FALSE(tov::PluginControl(d.plugin).resetRequested());
}

// A reset may be requested before the plug-in was ever prepared. Prepare then runs first, so reset
// works on state that has already been set up for the rate and block size.
TEST(BlockDriver, PrepareComesBeforeARequestedReset) {
  Driven<> d;
  d.plugin.requestReset();
  d.process();
  EXPECT_THAT(d.plugin.calls, ElementsAre("prepare", "reset", "render"));
}

// The arriving offsets 64, 10, 300, 10, -5, 255, 256 sort to -5, 10, 10, 64, 255, 256, 300 and
// then clamp to 0 .. 255. Clamping first would turn the last three into equal offsets and leave
// them in arrival order, 3, 6, 7 instead of 6, 7, 3.
TEST(MidiIntake, SortsStablyAndClampsToTheBlock) {
  Driven<> d;
  hostkit::EventBlock events;
  events.addMidi(64, 0x90, 1, 100);
  events.addMidi(10, 0x90, 2, 100);
  events.addMidi(300, 0x90, 3, 100);
  events.addMidi(10, 0x80, 4, 0);
  events.addMidi(-5, 0x90, 5, 100);
  events.addMidi(255, 0x90, 6, 100);
  events.addMidi(kFrames, 0x90, 7, 100); // one past the last frame
  d.send(events);
  d.process();
  ASSERT_EQ(d.plugin.renders.size(), 1u);
  const std::vector<tov::MidiMessage> &seen = d.plugin.renders[0].events;
  EXPECT_THAT(offsets(seen), ElementsAre(0, 10, 10, 64, 255, 255, 255));
  // Sorted before the clamp: the messages for frames 256 and 300 stay behind the one for 255.
  EXPECT_THAT(notes(seen), ElementsAre(5, 2, 4, 1, 6, 7, 3));
  // The two messages at frame 10 are a note-on and a note-off that arrived in this order. An
  // unstable sort could swap them.
  EXPECT_EQ(seen[1].data[0], 0x90);
  EXPECT_EQ(seen[2].data[0], 0x80);
  EXPECT_EQ(seen[1].data[2], 100);
  // The block points at the plug-in's own queue, not at a copy, so what render reads is the sorted
  // and clamped queue itself.
  EXPECT_EQ(d.plugin.renders[0].block.events, tov::PluginControl(d.plugin).midiIn().messages);
  EXPECT_EQ(d.plugin.renders[0].block.numEvents, 7);
}

// A full queue in every arrival order that matters: reversed, with runs of equal offsets,
// interleaved, already sorted. The result is sorted and equal offsets keep arrival order.
TEST(MidiIntake, AFullQueueIsSortedStablyInAnyArrivalOrder) {
  // The offsets lie within 0 .. 1023 and the block has 1024 frames, so clamping never blurs the
  // order. In the sawtooth 37 and 64 share no factor, so each of the offsets 0 .. 63 comes up 16
  // times, far apart in arrival. In the last row the final arrival has to pass all 1023 others to
  // reach frame 0.
  struct Case {
    const char *what;
    // A plain function pointer is enough because the lambdas capture nothing.
    int32_t (*offset)(int k);
  } cases[] = {
      {"reversed", [](int k) { return 1023 - k; }},
      {"reversed pairs", [](int k) { return (1023 - k) / 2; }},
      {"sawtooth", [](int k) { return (k * 37) % 64; }},
      {"all equal", [](int) { return 7; }},
      {"sorted", [](int k) { return k / 3; }},
      {"one late", [](int k) { return k == 1023 ? 0 : k + 1; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Driven<> d;
    hostkit::EventBlock events;
    // The arrival number travels in the two data bytes.
    for (int k = 0; k < 1024; ++k)
      events.addMidi(c.offset(k), 0x90, static_cast<uint8_t>(k % 128),
                     static_cast<uint8_t>(k / 128));
    d.send(events);
    d.process(1024);
    ASSERT_EQ(d.plugin.renders.size(), 1u);
    const std::vector<tov::MidiMessage> &seen = d.plugin.renders[0].events;
    ASSERT_EQ(seen.size(), 1024u);
    // With 1024 messages seen, each number below 1024 and none twice, every arrival is there
    // exactly once. The sort can neither have lost a message nor doubled one.
    std::vector<bool> present(1024, false);
    for (size_t i = 0; i < seen.size(); ++i) {
      // Undoes the split into two data bytes: arrival 300 was sent as 44 and 2, and 44 + 128 * 2
      // gives 300 again. Both parts stay below 0x80, as data bytes must to be queued.
      const int k = seen[i].data[1] + 128 * seen[i].data[2];
      ASSERT_FALSE(present[static_cast<size_t>(k)]) << "arrival " << k << " twice";
      present[static_cast<size_t>(k)] = true;
      ASSERT_EQ(seen[i].frameOffset, c.offset(k)) << i;
      if (i == 0) continue;
      const int previous = seen[i - 1].data[1] + 128 * seen[i - 1].data[2];
      ASSERT_LE(seen[i - 1].frameOffset, seen[i].frameOffset) << i;
      // Stability is only at stake between equal offsets: there the earlier arrival has to come
      // first.
      if (seen[i - 1].frameOffset == seen[i].frameOffset) {
        ASSERT_LT(previous, k) << i;
      }
    }
  }
}

// Two event calls before one block add to the same queue, and the sort runs over both: the second
// call's message at frame 2 comes before the first call's at frame 5. Rendering uses the queue up,
// so the next block sees none.
TEST(MidiIntake, AccumulatesAcrossCallsUntilOneBlockConsumesIt) {
  Driven<> d;
  hostkit::EventBlock first;
  first.addMidi(5, 0x90, 1, 1);
  hostkit::EventBlock second;
  second.addMidi(2, 0x90, 2, 1);
  d.send(first);
  d.send(second);
  d.process();
  d.process();
  ASSERT_EQ(d.plugin.renders.size(), 2u);
  EXPECT_THAT(notes(d.plugin.renders[0].events), ElementsAre(2, 1));
  EXPECT_TRUE(d.plugin.renders[1].events.empty());
}

// A block that brings more than the queue's 1024 messages: what render then sees, in
// frame order, from messages sent in arrival order.
struct Flood {
  // Names the case in the trace when an expectation fails.
  const char *what;
  std::vector<std::array<int, 4>> sent; // offset, status, data 1, data 2
  // Which sent messages (by arrival number) render must see, and which it must not.
  std::vector<int> kept;
  // Neither list has to be complete. The first case sends 1133 messages, so at least 109 must go,
  // but it names only two of them.
  std::vector<int> dropped;
};

// The order is the one in which the test passes the numbers to addMidi and compares them in
// isSeen: offset, status, then the two data bytes.
std::array<int, 4> at(int offset, int status, int data1, int data2) {
  return {offset, status, data1, data2};
}

// Arrival numbers first .. first + count - 1.
std::vector<int> arrivals(int first, int count) {
  std::vector<int> result;
  for (int i = 0; i < count; ++i) result.push_back(first + i);
  return result;
}

// Puts separate ranges of arrival numbers into one list, for cases where what stays is not one
// unbroken run.
std::vector<int> join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> result;
  for (const std::vector<int> &p : parts) result.insert(result.end(), p.begin(), p.end());
  return result;
}

// Each case fills the queue past 1024 with a different mix and so settles one step in the order in
// which messages give way. The arrival numbers are indexes into sent, so a message added or moved
// in a case shifts the numbers in its two lists.
std::vector<Flood> floods() {
  std::vector<Flood> cases;
  {
    // A note-on (0), 1100 mod wheel moves (1 .. 1100), a volume (1101), 30 bends (1102 ..
    // 1131), the note-off (1132): the newest of each value and both notes stay.
    Flood f{"stale values give way, the newest of each stays", {at(0, 0x90, 60, 100)}, {}, {}};
    // Four moves share each frame, so the last one, arrival 1100, lies at frame 1 + 1099 / 4 =
    // 275, ahead of the volume at 300. A value recurs only after 128 moves, 32 frames later, so
    // offset and bytes together still identify each move.
    for (int i = 0; i < 1100; ++i) f.sent.push_back(at(1 + i / 4, 0xB0, 1, i & 0x7F));
    f.sent.push_back(at(300, 0xB0, 7, 90));
    for (int i = 0; i < 30; ++i) f.sent.push_back(at(301 + i, 0xE0, 0, 64 + i));
    f.sent.push_back(at(400, 0x80, 60, 0));
    // The volume at 1101 stays although many later messages follow it, because no later message
    // sets the same controller. The note-on at 0 stays although its note-off arrives: the outdated
    // wheel and bend values already give enough room.
    f.kept = {0, 1100, 1101, 1131, 1132};
    f.dropped = {1, 500};
    cases.push_back(f);
  }
  {
    // 24 controllers of their own (0 .. 23), then 1024 note-offs (24 .. 1047): every
    // note-off stays, though each controller holds the newest value of its own.
    Flood f{"note-offs outlast the newest values", {}, {}, {}};
    for (int c = 0; c < 24; ++c) f.sent.push_back(at(0, 0xB0, c, 1));
    // The channel is i / 128 and the key i % 128, which makes 1024 different channel and key pairs
    // on channels 0 .. 7. None of them has a note-on in this block, and the note-offs are kept all
    // the same. They fill the queue alone, so all 24 controllers have to go.
    for (int i = 0; i < 1024; ++i) f.sent.push_back(at(1, 0x80 | (i / 128), i % 128, 0));
    f.kept = arrivals(24, 1024);
    f.dropped = arrivals(0, 24);
    cases.push_back(f);
  }
  {
    // Only note-offs and pedals let up: the first 1024 stay, the newest are refused.
    Flood f{"a queue of nothing but note-offs refuses the newest", {}, {}, {}};
    // Even arrivals are note-offs and odd ones put controller 64 at 0. Up to 128 of these pedal
    // messages share a channel, yet a later one does not make an earlier one outdated as it would
    // with an ordinary controller.
    for (int i = 0; i < 1030; ++i)
      f.sent.push_back(i % 2 == 0 ? at(i, 0x80 | (i / 256), (i / 2) % 128, 0)
                                  : at(i, 0xB0 | (i / 256), 64, 0));
    // These are 1024 different messages, the whole capacity of the queue, so finding all of them
    // leaves no place for the last six.
    f.kept = arrivals(0, 1024);
    f.dropped = arrivals(1024, 6);
    cases.push_back(f);
  }
  {
    // 200 held note-ons (0 .. 199), 150 notes begun and ended (200 .. 499), 600 key
    // pressures of their own (500 .. 1099): the ended notes' note-ons give way, the oldest
    // first; the held notes and the pressures stay.
    Flood f{"ended notes go before the newest values", {}, {}, {}};
    for (int i = 0; i < 200; ++i) f.sent.push_back(at(0, 0x90 | (i / 100), i % 100, 100));
    // Each round adds a note-on and its note-off at the same frame. Round i takes arrivals 200 + 2
    // * i and 201 + 2 * i, so the even numbers from 200 to 498 are the note-ons. Channels 2 and 3
    // keep these notes apart from the held ones on channels 0 and 1.
    for (int i = 0; i < 150; ++i) {
      f.sent.push_back(at(1 + i, 0x92 | (i / 100), i % 100, 100));
      f.sent.push_back(at(1 + i, 0x82 | (i / 100), i % 100, 0));
    }
    for (int i = 0; i < 600; ++i) f.sent.push_back(at(200, 0xA4 | (i / 128), i % 128, 5));
    // Arrivals 201, 203 .. 499, the note-offs of the 150 ended notes. All of them are expected to
    // stay, even where their note-on has gone, since a receiver may need the note-off for a note
    // begun in an earlier block.
    std::vector<int> noteOffs;
    for (int i = 0; i < 150; ++i) noteOffs.push_back(201 + 2 * i);
    // Arrival 498 is the newest of the 150 ended note-ons. The case sends 1100 messages, 76 more
    // than fit, so not all of the ended note-ons have to go, and the oldest go first.
    f.kept = join({arrivals(0, 200), noteOffs, arrivals(500, 600), {498}});
    f.dropped = {200, 202};
    cases.push_back(f);
  }
  {
    // 200 held note-ons (0 .. 199), then 900 key pressures of their own (200 .. 1099): the
    // oldest pressures give way, the held notes stay.
    Flood f{"the newest values go before held notes", {}, {}, {}};
    for (int i = 0; i < 200; ++i) f.sent.push_back(at(0, 0x90 | (i / 100), i % 100, 100));
    for (int i = 0; i < 900; ++i) f.sent.push_back(at(1 + i / 8, 0xA2 | (i / 128), i % 128, 5));
    // The held notes are the oldest messages of the case and stay; the last 100 pressures stay
    // because they are the newest. The two numbers in the dropped list are the first pressures
    // that arrived.
    f.kept = join({arrivals(0, 200), arrivals(1000, 100)});
    f.dropped = {200, 201};
    cases.push_back(f);
  }
  return cases;
}

TEST(MidiIntake, AFullQueueMakesRoomByWhatMattersLeast) {
  for (const Flood &c : floods()) {
    SCOPED_TRACE(c.what);
    Driven<> d;
    // Each message is told apart by its bytes and offset; a pair may recur, so what render
    // sees is matched against the sent messages it can be.
    hostkit::EventBlock events;
    for (const auto &m : c.sent)
      events.addMidi(m[0], static_cast<uint8_t>(m[1]), static_cast<uint8_t>(m[2]),
                     static_cast<uint8_t>(m[3]));
    d.send(events);
    // With 1024 frames an offset below 1024 reaches render as it was sent, which isSeen needs
    // because it compares offsets too.
    d.process(1024);
    ASSERT_EQ(d.plugin.renders.size(), 1u);
    const std::vector<tov::MidiMessage> &seen = d.plugin.renders[0].events;
    ASSERT_LE(seen.size(), 1024u);
    // Compares all four numbers, since a status and key alone can occur at several frames. It only
    // tells whether such a message is there, not how often.
    const auto isSeen = [&seen](const std::array<int, 4> &m) {
      for (const tov::MidiMessage &s : seen)
        if (s.frameOffset == m[0] && s.data[0] == m[1] && s.data[1] == m[2] && s.data[2] == m[3])
          return true;
      return false;
    };
    for (int k : c.kept) EXPECT_TRUE(isSeen(c.sent[static_cast<size_t>(k)])) << "lost " << k;
    for (int k : c.dropped) EXPECT_FALSE(isSeen(c.sent[static_cast<size_t>(k)])) << "kept " << k;
    // Making room must not disturb the order: what is left is still sorted by frame.
    for (size_t i = 1; i < seen.size(); ++i)
      ASSERT_LE(seen[i - 1].frameOffset, seen[i].frameOffset) << i;
  }
}

// An entry that is null or not a MIDI event is passed over without ending the loop, so the note
// behind the three odd entries is still queued.
TEST(MidiIntake, SkipsOtherEventTypesAndNullEntries) {
  Driven<> d;
  hostkit::EventBlock events;
  events.addMidi(1, 0x90, 1, 1);
  events.addEvent(vst::kVstSysExType, 0);
  events.addNull();
  events.addEvent(2, 0);
  events.addMidi(1, 0x90, 2, 1);
  d.send(events);
  d.process();
  EXPECT_THAT(notes(d.plugin.renders.at(0).events), ElementsAre(1, 2));
}

// The dispatcher answers 1 in all three cases, so the return value does not tell whether anything
// was queued. The last block does hold a valid message, but its count of -3 makes the list count
// as empty.
TEST(MidiIntake, EmptyOrMissingBlocksQueueNothing) {
  Driven<> d;
  EXPECT_EQ(d.dispatch(vst::effProcessEvents, 0, 0, nullptr), 1);
  hostkit::EventBlock empty;
  EXPECT_EQ(d.dispatch(vst::effProcessEvents, 0, 0, empty.events()), 1);
  hostkit::EventBlock negative;
  negative.addMidi(0, 0x90, 1, 1);
  vst::VstEvents *block = negative.events();
  block->numEvents = -3;
  EXPECT_EQ(d.dispatch(vst::effProcessEvents, 0, 0, block), 1);
  EXPECT_EQ(tov::PluginControl(d.plugin).midiIn().count, 0);
}

// Nothing is processed here: the messages are read straight from the intake queue, where they lie
// in arrival order. For channel messages the upper four bits of the status decide the length, so
// 0x92 counts as 0x90 does; from 0xF0 on, each status has its own.
TEST(MidiIntake, LengthFollowsTheStatusByte) {
  const std::vector<std::pair<uint8_t, uint8_t>> cases = {
      {0x80, 3}, {0x92, 3}, {0xA0, 3}, {0xB0, 3}, {0xC5, 2}, {0xD3, 2}, {0xE0, 3},
      {0xF1, 2}, {0xF2, 3}, {0xF3, 2}, {0xF6, 1}, {0xF8, 1}, {0xFF, 1}};
  Driven<> d;
  hostkit::EventBlock events;
  for (const auto &[status, length] : cases) events.addMidi(0, status, 1, 2);
  d.send(events);
  // Has to hold before the loop, which reads the queue by the index of the case. One message
  // refused would shift all those behind it.
  ASSERT_EQ(tov::PluginControl(d.plugin).midiIn().count, static_cast<int32_t>(cases.size()));
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(tov::PluginControl(d.plugin).midiIn().messages[i].data[0], cases[i].first);
    EXPECT_EQ(tov::PluginControl(d.plugin).midiIn().messages[i].length, cases[i].second)
        << "status 0x" << std::hex << int{cases[i].first};
  }
}

// What is no short message is not queued: a data byte of 0x80 or more where the status
// calls for one, a data byte without a status, system exclusive. A byte past the message's
// length does not count.
TEST(MidiIntake, BytesThatMakeNoMessageAreNotQueued) {
  struct Case {
    std::array<uint8_t, 3> bytes;
    bool queued;
  };
  // Each byte is judged by the length that its status gives. 0xC0 with 0x85 is refused because
  // that byte is the one it needs, while 0xC0, 5, 0xFF is taken because its message ends after the
  // 5. 0xF8 needs no data, so both bytes behind it may be anything. 0x7F is refused because it is
  // below 0x80 and so cannot start a message.
  const Case cases[] = {
      {{0x90, 0xC8, 100}, false}, {{0x90, 60, 0xC8}, false},   {{0x80, 0x80, 0}, false},
      {{0xB0, 0xFF, 0}, false},   {{0xE0, 0x00, 0x80}, false}, {{0xC0, 0x85, 0}, false},
      {{0xF2, 0x80, 1}, false},   {{0x7F, 1, 2}, false},       {{0xF0, 1, 2}, false},
      {{0xF7, 1, 2}, false},      {{0xC0, 5, 0xFF}, true},     {{0xD0, 9, 0x80}, true},
      {{0xF8, 0xFF, 0xFF}, true}, {{0x9F, 127, 127}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.bytes[0]} << " " << int{c.bytes[1]} << " "
                                    << int{c.bytes[2]});
    // A fresh instance for each case, so the count is 0 or 1 and nothing is left over from the
    // case before.
    Driven<> d;
    hostkit::EventBlock events;
    events.addMidi(0, c.bytes[0], c.bytes[1], c.bytes[2]);
    d.send(events);
    EXPECT_EQ(tov::PluginControl(d.plugin).midiIn().count, c.queued ? 1 : 0);
  }
}

// Both outputs hold 7.0 beforehand and render writes a single sample. Every other sample in the
// block must come back as 0, so the clearing covers the whole block on every channel and happens
// before render, whose 0.25 survives.
TEST(Outputs, SeparateBuffersComeBackSilentWhereRenderWritesNothing) {
  Driven<> d;
  d.in.fill(0.8f);
  d.out.fill(7.0f);
  d.plugin.onRender = [](ProbePlugin &, const tov::ProcessBlock &block) {
    block.outputs[0][0] = 0.25f;
  };
  d.process();
  EXPECT_EQ(d.out.channel(0)[0], 0.25f);
  for (int k = 1; k < kFrames; ++k) ASSERT_EQ(d.out.channel(0)[k], 0.0f) << k;
  for (int k = 0; k < kFrames; ++k) ASSERT_EQ(d.out.channel(1)[k], 0.0f) << k;
  EXPECT_EQ(d.out.channel(0)[kFrames], 7.0f); // beyond the block: untouched
}

// Output 0 shares input 1's buffer, output 1 shares input 0's. Render writes output 0
// from input 0 before it reads input 1: with separate buffers it sees its inputs as the
// host gave them and silent outputs, whatever the host shares.
TEST(Outputs, CrossedBuffersLookSeparateToRender) {
  Driven<> d;
  std::fill_n(d.in.channel(0), kFrames, 0.25f);
  std::fill_n(d.in.channel(1), kFrames, 0.5f);
  float outputBeforeWrite = -1.0f;
  d.plugin.onRender = [&](ProbePlugin &, const tov::ProcessBlock &block) {
    // Output 1 lies in input 0's buffer, which holds 0.25. Render must find silence there and not
    // the host's input.
    outputBeforeWrite = block.outputs[1][10];
    for (int k = 0; k < block.numFrames; ++k) block.outputs[0][k] = block.inputs[0][k] + 1.0f;
    for (int k = 0; k < block.numFrames; ++k) block.outputs[1][k] = block.inputs[1][k] + 2.0f;
  };
  // If render worked in these buffers directly, its first loop would overwrite input 1 with 1.25
  // and the second would then give 3.25 instead of 0.5 + 2.0 = 2.5.
  float *crossed[2] = {d.in.channel(1), d.in.channel(0)};
  d.instance->process(d.in.pointers(), crossed, kFrames);
  EXPECT_EQ(outputBeforeWrite, 0.0f);
  for (int k = 0; k < kFrames; ++k) ASSERT_EQ(d.in.channel(1)[k], 1.25f) << k; // output 0
  for (int k = 0; k < kFrames; ++k) ASSERT_EQ(d.in.channel(0)[k], 2.5f) << k;  // output 1
}

// An output render leaves alone comes back silent, in place or not; a host pointer past
// the plug-in's inputs is no input.
TEST(Outputs, AnOutputRenderLeavesIsSilentWhereverItLies) {
  Driven<testing_support::OddLayoutPlugin> d; // 1 input, 3 outputs
  hostkit::ChannelBuffers buffers(3, kFrames);
  buffers.fill(0.5f);
  // The plug-in has one input, so only the first pointer counts. The second is the buffer that
  // output 0 also uses, and it must be treated as an output alone.
  float *inputs[2] = {buffers.channel(0), buffers.channel(1)};
  // Output 1 lies on the real input's buffer. Render still has to read 0.5 from the input, while
  // the untouched output comes back as 0, so the input must not be cleared before render has seen
  // it.
  float *outputs[3] = {buffers.channel(1), buffers.channel(0), buffers.channel(2)};
  float inputSeen = -1.0f;
  d.plugin.onRender = [&](ProbePlugin &, const tov::ProcessBlock &block) {
    inputSeen = block.inputs[0][kFrames - 1];
  };
  d.instance->process(inputs, outputs, kFrames);
  EXPECT_EQ(inputSeen, 0.5f);
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < kFrames; ++k) ASSERT_EQ(buffers.channel(c)[k], 0.0f) << c << " " << k;
}

// Where two outputs share one buffer, it holds the later one, with the gain applied once.
TEST(Outputs, TwoOutputsOnOneBufferHoldTheLaterOneGainedOnce) {
  // Output 0 writes 1.0 and output 1 writes 3.0 into what the host sees as one buffer. The result
  // 3.0 * 0.5 = 1.5 shows both rules: 0.5 would be the earlier output, and 0.75 the later one with
  // the gain applied twice.
  Driven<testing_support::HalfGainPlugin> d;
  d.plugin.onRender = [](ProbePlugin &, const tov::ProcessBlock &block) {
    for (int k = 0; k < block.numFrames; ++k) {
      block.outputs[0][k] = 1.0f;
      block.outputs[1][k] = 3.0f;
    }
  };
  float *outputs[2] = {d.out.channel(0), d.out.channel(0)};
  d.instance->process(d.in.pointers(), outputs, kFrames);
  for (int k = 0; k < kFrames; ++k) ASSERT_EQ(d.out.channel(0)[k], 1.5f) << k;
}

class MidiThroughPlugin : public ProbePlugin {
public:
  MidiThroughPlugin() {
    // Starts from the ports already set and changes only the two MIDI flags, so the channel counts
    // stay as they are.
    tov::PluginPorts midi = ports();
    midi.midiIn = true;
    midi.midiOut = true;
    setPorts(midi);
  }
};

// A shared block longer than the scratch renders in pieces: each piece gets the messages
// of its frames at their frame there and the transport at its first frame, and what
// render queues reaches the host at its frame in the whole block.
TEST(Outputs, ALongSharedBlockRendersInPiecesWithItsEventsAndPosition) {
  Driven<MidiThroughPlugin> d;
  // 5000 frames make three pieces: 2048, 2048 and the remaining 904.
  constexpr int kLong = 5000;
  d.host.answerTime = true;
  // The tempo and the musical position need their flags, otherwise the block would carry the
  // defaults and the position of each piece could not be checked.
  d.host.timeInfo.flags = vst::kVstTransportPlaying | vst::kVstTempoValid | vst::kVstPpqPosValid;
  d.host.timeInfo.samplePos = 1000.0;
  d.host.timeInfo.tempo = 120.0;
  d.host.timeInfo.ppqPos = 2.0;
  d.host.timeInfo.sampleRate = 44100.0;
  hostkit::ChannelBuffers audio(2, kLong);
  const auto ramp = [](int k) { return 0.001f * static_cast<float>(k); };
  // Each frame has a value of its own, so a piece copied to or from the wrong place shows up in
  // the final comparison.
  for (int k = 0; k < kLong; ++k) audio.channel(0)[k] = audio.channel(1)[k] = ramp(k);
  hostkit::EventBlock events;
  // The offsets sit at the seams: 2047 is the last frame of the first piece and 2048 the first of
  // the second. 6000 lies past the block and is clamped to 4999.
  for (int frame : {10, 2047, 2048, 4999, 6000}) events.addMidi(frame, 0x90, 60, 100);
  d.send(events);
  std::vector<int32_t> sent;
  // Collects over all calls to the host, so the test does not depend on whether the pieces'
  // messages arrive in one block or in several.
  d.host.onEvents = [&](const vst::VstEvents &block) {
    for (int32_t i = 0; i < block.numEvents; ++i)
      sent.push_back(reinterpret_cast<const vst::VstMidiEvent *>(block.events[i])->deltaFrames);
  };
  d.plugin.onRender = [](ProbePlugin &plugin, const tov::ProcessBlock &block) {
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < block.numFrames; ++k) block.outputs[c][k] = 2.0f * block.inputs[c][k];
    plugin.queueMidiOut(5, 0x80, 60, 0);
  };
  // The same pointers for input and output make the buffers shared, which is what sends the block
  // through the scratch and so splits it.
  d.instance->process(audio.pointers(), audio.pointers(), kLong);

  ASSERT_EQ(d.plugin.renders.size(), 3u);
  // Offsets count from the start of the piece: 2048 becomes 0 in the second, and 4999 becomes 4999
  // - 4096 = 903 in the third, where the clamped 6000 joins it.
  const std::vector<std::vector<int32_t>> expectedEvents = {{10, 2047}, {0}, {903, 903}};
  for (size_t p = 0; p < 3; ++p) {
    const tov::ProcessBlock &piece = d.plugin.renders[p].block;
    const auto start = static_cast<double>(2048 * p);
    EXPECT_EQ(piece.numFrames, p < 2 ? 2048 : 904) << p;
    EXPECT_EQ(offsets(d.plugin.renders[p].events), expectedEvents[p]) << p;
    EXPECT_EQ(piece.samplePosition, 1000.0 + start) << p;
    // At 120 beats a minute two quarter notes pass each second, so the second piece starts at 2.0
    // + 2048 * 2 / 44100, about 2.093.
    EXPECT_DOUBLE_EQ(piece.ppqPosition, 2.0 + start * 2.0 / 44100.0) << p;
  }
  // Render queues at frame 5 of each piece; adding the starts 0, 2048 and 4096 gives the frames in
  // the host's block.
  EXPECT_THAT(sent, ElementsAre(5, 2053, 4101));
  for (int c = 0; c < 2; ++c)
    for (int k = 0; k < kLong; ++k) ASSERT_EQ(audio.channel(c)[k], 2.0f * ramp(k)) << c << " " << k;
}

// Three calls: no input array, then also one null output channel, then no arrays at all. Render
// runs each time, and the output that does exist is cleared even when its neighbour is null. The
// buffers are filled again between the calls so that old silence cannot pass for new.
TEST(Outputs, NullInputsOrChannelsAreTolerated) {
  Driven<> d;
  d.out.fill(7.0f);
  d.instance->process(nullptr, d.out.pointers(), kFrames);
  EXPECT_EQ(d.out.channel(0)[0], 0.0f);
  EXPECT_EQ(d.out.channel(1)[kFrames - 1], 0.0f);
  d.out.fill(7.0f);
  float *partial[2] = {nullptr, d.out.channel(1)};
  d.instance->process(nullptr, partial, kFrames);
  EXPECT_EQ(d.out.channel(1)[0], 0.0f);
  d.instance->process(nullptr, nullptr, kFrames);
  EXPECT_EQ(d.plugin.renders.size(), 3u);
}

TEST(Outputs, GainOfHalfScalesEveryChannelOverTheWholeBlock) {
  Driven<testing_support::HalfGainPlugin> d;
  d.in.fill(0.8f);
  hostkit::ChannelBuffers separate(1, 1024);
  separate.fill(7.0f);
  // One output has a buffer of its own and the other lies on its input, so the gain is checked
  // along both routes in one block.
  float *outputs[2] = {separate.channel(0), d.in.channel(1)}; // output 1 in place
  d.plugin.onRender = [](ProbePlugin &, const tov::ProcessBlock &block) {
    for (int k = 0; k < 128; ++k) block.outputs[0][k] = 1.0f;
    for (int k = 0; k < block.numFrames; ++k) block.outputs[1][k] = block.inputs[1][k];
  };
  d.instance->process(d.in.pointers(), outputs, kFrames);
  // Render writes 1.0 into the first 128 frames only, so they end at 0.5 and the rest at the 0.0
  // they were cleared to. Frame 256 is past the block and keeps its 7.0.
  EXPECT_EQ(separate.channel(0)[0], 0.5f);
  EXPECT_EQ(separate.channel(0)[127], 0.5f);
  EXPECT_EQ(separate.channel(0)[128], 0.0f);
  EXPECT_EQ(separate.channel(0)[kFrames], 7.0f);
  // Halving a float of this size only lowers its exponent, so 0.8f becomes exactly 0.4f and needs
  // no tolerance.
  for (int k = 0; k < kFrames; ++k) ASSERT_EQ(d.in.channel(1)[k], 0.4f) << k;
  EXPECT_EQ(d.in.channel(1)[kFrames], 0.8f);
}

// The values are compared without tolerance: with no output gain set, samples must reach the host
// bit for bit, a very small one included.
TEST(Outputs, WithoutAnOutputGainRenderValuesStayExact) {
  Driven<> d;
  d.plugin.onRender = [](ProbePlugin &, const tov::ProcessBlock &block) {
    block.outputs[0][0] = 0.1f;
    block.outputs[1][0] = -3.3e-5f;
  };
  d.process();
  EXPECT_EQ(d.out.channel(0)[0], 0.1f);
  EXPECT_EQ(d.out.channel(1)[0], -3.3e-5f);
}

TEST(Transport, AsksTheHostOncePerBlockWithTheRequestMask) {
  Driven<> d;
  d.process();
  d.process();
  const std::vector<hostkit::HostCall> asks = d.host.callsWith(vst::audioMasterGetTime);
  ASSERT_EQ(asks.size(), 2u);
  // The two time requests are also the only calls the host gets, so a block with no MIDI to send
  // makes no other call.
  EXPECT_EQ(d.host.calls.size(), 2u);
  for (const hostkit::HostCall &call : asks) {
    EXPECT_EQ(call.index, 0);
    EXPECT_EQ(call.value, 0x3E00);
    EXPECT_EQ(call.opt, 0.0f);
    EXPECT_TRUE(call.hadEffect);
  }
}

// Every transport field but the three a bare "playing" answer sets.
void expectTransportDefaults(const tov::ProcessBlock &block) {
  EXPECT_FALSE(block.recording);
  EXPECT_FALSE(block.cycleActive);
  EXPECT_FALSE(block.tempoValid);
  EXPECT_FALSE(block.ppqValid);
  EXPECT_EQ(block.tempo, 120.0);
  EXPECT_EQ(block.ppqPosition, 0.0);
  EXPECT_EQ(block.barStartPosition, 0.0);
  EXPECT_EQ(block.cycleStartPosition, 0.0);
  EXPECT_EQ(block.cycleEndPosition, 0.0);
  EXPECT_EQ(block.timeSigNumerator, 4);
  EXPECT_EQ(block.timeSigDenominator, 4);
}

// The state without any answer from the host: the three fields that a playing answer would set are
// at their defaults as well.
void expectDefaults(const tov::ProcessBlock &block) {
  EXPECT_FALSE(block.timeInfoValid);
  EXPECT_FALSE(block.playing);
  EXPECT_EQ(block.samplePosition, 0.0);
  expectTransportDefaults(block);
}

// Two ways to get no time: no host callback to ask, and a host that is asked but gives nothing.
// Both must leave the same defaults, and render runs all the same.
TEST(Transport, DefaultsWithoutACallbackOrWithoutAnAnswer) {
  Driven<> noCallback(false);
  noCallback.process();
  expectDefaults(noCallback.plugin.renders.at(0).block);

  Driven<> silentHost;
  silentHost.host.answerTime = false;
  silentHost.process();
  expectDefaults(silentHost.plugin.renders.at(0).block);
}

// The fields the tests compare differ from the defaults a block starts with, such as 93 against
// 120 for the tempo and 7/8 against 4/4. A field taken without its flag is therefore seen at once.
vst::VstTimeInfo fullTimeInfo(int32_t flags) {
  vst::VstTimeInfo time{};
  time.samplePos = 12345.0;
  time.sampleRate = 48000.0;
  time.ppqPos = 17.5;
  time.tempo = 93.0;
  time.barStartPos = 16.0;
  time.cycleStartPos = 8.0;
  time.cycleEndPos = 24.0;
  time.timeSigNumerator = 7;
  time.timeSigDenominator = 8;
  time.flags = flags;
  return time;
}

// The sample position has no validity flag here: any answer delivers it. The tempo of 93 and the
// other filled fields must be ignored because their flags are missing.
TEST(Transport, OnlyPlayingTakesThePositionAndKeepsTheOtherDefaults) {
  Driven<> d;
  d.host.answerTime = true;
  d.host.timeInfo = fullTimeInfo(vst::kVstTransportPlaying);
  d.process();
  const tov::ProcessBlock &block = d.plugin.renders.at(0).block;
  EXPECT_TRUE(block.timeInfoValid);
  EXPECT_TRUE(block.playing);
  EXPECT_EQ(block.samplePosition, 12345.0);
  expectTransportDefaults(block);
}

// Every flag but the playing one is set, so playing must stay false although recording and cycle
// are true. Together with the test above, this shows that the flags are read one by one.
TEST(Transport, EveryFlagTakesItsFields) {
  Driven<> d;
  d.host.answerTime = true;
  d.host.timeInfo = fullTimeInfo(vst::kVstTransportCycleActive | vst::kVstTransportRecording |
                                 vst::kVstPpqPosValid | vst::kVstTempoValid | vst::kVstBarsValid |
                                 vst::kVstCyclePosValid | vst::kVstTimeSigValid);
  d.process();
  const tov::ProcessBlock &block = d.plugin.renders.at(0).block;
  EXPECT_TRUE(block.timeInfoValid);
  EXPECT_FALSE(block.playing);
  EXPECT_TRUE(block.recording);
  EXPECT_TRUE(block.cycleActive);
  EXPECT_TRUE(block.tempoValid);
  EXPECT_TRUE(block.ppqValid);
  EXPECT_EQ(block.tempo, 93.0);
  EXPECT_EQ(block.ppqPosition, 17.5);
  EXPECT_EQ(block.barStartPosition, 16.0);
  EXPECT_EQ(block.cycleStartPosition, 8.0);
  EXPECT_EQ(block.cycleEndPosition, 24.0);
  EXPECT_EQ(block.samplePosition, 12345.0);
  EXPECT_EQ(block.timeSigNumerator, 7);
  EXPECT_EQ(block.timeSigDenominator, 8);
}

TEST(Transport, EachValidityBitAloneTakesOnlyItsOwnFields) {
  struct Case {
    int32_t flag;
    double tempo, ppq, bar, cycleStart, cycleEnd;
    int32_t numerator;
  };
  // In each row only the fields that belong to the flag leave their defaults. The cycle flag is
  // the one that brings two positions, 8.0 and 24.0, and the bar start comes without the musical
  // position.
  const Case cases[] = {
      {vst::kVstTempoValid, 93.0, 0.0, 0.0, 0.0, 0.0, 4},
      {vst::kVstPpqPosValid, 120.0, 17.5, 0.0, 0.0, 0.0, 4},
      {vst::kVstBarsValid, 120.0, 0.0, 16.0, 0.0, 0.0, 4},
      {vst::kVstCyclePosValid, 120.0, 0.0, 0.0, 8.0, 24.0, 4},
      {vst::kVstTimeSigValid, 120.0, 0.0, 0.0, 0.0, 0.0, 7},
  };
  for (const Case &c : cases) {
    Driven<> d;
    d.host.answerTime = true;
    d.host.timeInfo = fullTimeInfo(c.flag);
    d.process();
    const tov::ProcessBlock &block = d.plugin.renders.at(0).block;
    SCOPED_TRACE(c.flag);
    EXPECT_EQ(block.tempo, c.tempo);
    EXPECT_EQ(block.ppqPosition, c.ppq);
    EXPECT_EQ(block.barStartPosition, c.bar);
    EXPECT_EQ(block.cycleStartPosition, c.cycleStart);
    EXPECT_EQ(block.cycleEndPosition, c.cycleEnd);
    EXPECT_EQ(block.timeSigNumerator, c.numerator);
  }
}

// The lambda keeps its own copy of count because it is called later, from render. Offset, key and
// velocity all depend on k, so a message mixed up with another one is noticed.
std::function<void(ProbePlugin &, const tov::ProcessBlock &)> queueing(int count) {
  return [count](ProbePlugin &plugin, const tov::ProcessBlock &) {
    for (int k = 0; k < count; ++k)
      plugin.queueMidiOut(k * 3, 0x90, static_cast<uint8_t>(40 + k), static_cast<uint8_t>(k));
  };
}

TEST(MidiOutput, SendsTheQueueAsOneEventsBlock) {
  Driven<testing_support::MidiSenderPlugin> d;
  std::vector<vst::VstMidiEvent> received;
  int32_t reserved = -1;
  // Copies the events while the host call is still running, so the checks below do not read the
  // sender's block after it has returned.
  d.host.onEvents = [&](const vst::VstEvents &events) {
    reserved = static_cast<int32_t>(events.reserved);
    vst::VstEvent *const *list = events.events;
    for (int32_t i = 0; i < events.numEvents; ++i)
      received.push_back(*reinterpret_cast<const vst::VstMidiEvent *>(list[i]));
  };
  d.plugin.onRender = queueing(3);
  d.process();
  const std::vector<hostkit::HostCall> sends = d.host.callsWith(vst::audioMasterProcessEvents);
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].index, 0);
  EXPECT_EQ(sends[0].value, 0);
  EXPECT_EQ(d.host.calls.size(), 2u); // the time request and the send
  EXPECT_EQ(reserved, 0);
  ASSERT_EQ(received.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    const vst::VstMidiEvent &e = received[static_cast<size_t>(k)];
    EXPECT_EQ(e.type, vst::kVstMidiType);
    // Six 32-bit fields, four MIDI bytes and four single bytes: 24 + 4 + 4.
    EXPECT_EQ(e.byteSize, 32);
    EXPECT_EQ(e.deltaFrames, k * 3);
    EXPECT_EQ(e.flags, 0);
    EXPECT_EQ(e.noteLength, 0);
    EXPECT_EQ(e.noteOffset, 0);
    // The bytes of the event are plain chars, which may be signed, so the status has to be cast
    // before it can equal 0x90.
    EXPECT_EQ(static_cast<uint8_t>(e.midiData[0]), 0x90);
    EXPECT_EQ(e.midiData[1], 40 + k);
    EXPECT_EQ(e.midiData[2], k);
    EXPECT_EQ(e.midiData[3], 0);
    EXPECT_EQ(e.detune, 0);
    EXPECT_EQ(e.noteOffVelocity, 0);
    EXPECT_EQ(e.reserved1, 0);
    EXPECT_EQ(e.reserved2, 0);
  }
  // Sending also empties the queue, so the same messages cannot go out again with the next block.
  EXPECT_EQ(tov::PluginControl(d.plugin).midiOut().count, 0);
}

TEST(MidiOutput, NothingIsSentForAnEmptyQueue) {
  Driven<testing_support::MidiSenderPlugin> d;
  d.process();
  EXPECT_TRUE(d.host.callsWith(vst::audioMasterProcessEvents).empty());
}

// The messages queued in the first block are neither sent nor kept for later. The second render
// queues nothing itself and records how many it found waiting when it began, which must be 0.
TEST(MidiOutput, WithoutSendsMidiTheQueueIsDiscardedBeforeTheNextRender) {
  Driven<> d;
  d.plugin.onRender = queueing(2);
  d.process();
  d.plugin.onRender = nullptr;
  d.process();
  EXPECT_TRUE(d.host.callsWith(vst::audioMasterProcessEvents).empty());
  ASSERT_EQ(d.plugin.renders.size(), 2u);
  EXPECT_EQ(d.plugin.renders[1].outgoingAtStart, 0);
}

// This plug-in does send MIDI but has no host to send to. The queue must empty all the same, or it
// would fill up over the blocks.
TEST(MidiOutput, WithoutACallbackNothingIsSentAndTheQueueStillEmpties) {
  Driven<testing_support::MidiSenderPlugin> d(false);
  d.plugin.onRender = queueing(2);
  d.process();
  d.plugin.onRender = nullptr;
  d.process();
  EXPECT_EQ(d.plugin.renders.at(1).outgoingAtStart, 0);
}

// The message after the first 1024 is refused by the return value, and those already queued stay.
// The handler stores the count instead of adding it up, so 1024 at the end means that one block
// carried that many.
TEST(MidiOutput, TheQueueTakesAtMost1024Messages) {
  Driven<testing_support::MidiSenderPlugin> d;
  int accepted = 0;
  bool lastAccepted = true;
  d.plugin.onRender = [&](ProbePlugin &plugin, const tov::ProcessBlock &) {
    for (int k = 0; k < 1024; ++k) accepted += plugin.queueMidiOut(0, 0xB0, 1, 2) ? 1 : 0;
    lastAccepted = plugin.queueMidiOut(0, 0xB0, 1, 2);
  };
  int32_t sent = 0;
  d.host.onEvents = [&sent](const vst::VstEvents &events) { sent = events.numEvents; };
  d.process();
  EXPECT_EQ(accepted, 1024);
  EXPECT_FALSE(lastAccepted);
  EXPECT_EQ(sent, 1024);
}

} // namespace
