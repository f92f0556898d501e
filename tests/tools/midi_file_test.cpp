// SPDX-License-Identifier: MIT
// The standard MIDI file reader: tracks merged in time order, the tempo map, running
// status, what it skips, and the files it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi_bytes.h"
#include "midi_file.h"

namespace {

using namespace miditest;

struct Expected {
  double seconds;
  uint8_t status, data1, data2;
};

void expectEvents(const Bytes &file, const std::vector<Expected> &expected) {
  std::vector<render::TimedMidi> events;
  std::string error;
  ASSERT_TRUE(render::parseMidiFile(file.data(), file.size(), events, error)) << error;
  ASSERT_EQ(events.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(events[i].seconds, expected[i].seconds, 1e-9);
    EXPECT_EQ(events[i].data[0], expected[i].status);
    EXPECT_EQ(events[i].data[1], expected[i].data1);
    EXPECT_EQ(events[i].data[2], expected[i].data2);
  }
}

// Two tracks at 480 ticks a quarter: the first holds the tempo map (120 bpm, then 60 bpm
// from beat 2), the second the notes; times follow the tempo in force.
TEST(MidiFile, MergesTracksThroughTheTempoMap) {
  const Bytes file = join({header(1, 2, 480),
                           track({{0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
                                  {960, {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}}}),
                           track({{0, {0x90, 60, 100}},
                                  {480, {0x80, 60, 0}},
                                  {480, {0x91, 64, 90}},
                                  {480, {0x81, 64, 0}}})});
  expectEvents(file,
               {{0.0, 0x90, 60, 100}, {0.5, 0x80, 60, 0}, {1.0, 0x91, 64, 90}, {2.0, 0x81, 64, 0}});
}

// A data byte of 0x80 or more is kept as the file holds it, for the instrument to refuse the
// message, never masked into another note (0xC8 would read as note 72).
TEST(MidiFile, DataBytesOf0x80OrMoreAreNotMasked) {
  const Bytes file =
      join({header(0, 1, 100),
            track({{0, {0x90, 0xC8, 100}}, {0, {0x90, 60, 0xFF}}, {0, {0xE0, 0x80, 0x40}}})});
  expectEvents(file, {{0.0, 0x90, 0xC8, 100}, {0.0, 0x90, 60, 0xFF}, {0.0, 0xE0, 0x80, 0x40}});
}

// Running status carries a status over to the next event, for two-byte messages too;
// meta events, system exclusive and chunks of unknown type are skipped.
TEST(MidiFile, RunningStatusAndWhatIsSkipped) {
  const Bytes file = join({header(0, 1, 100), chunk("XFIR", {1, 2, 3}),
                           track({{0, {0xFF, 0x03, 0x02, 'h', 'i'}},
                                  {0, {0x90, 60, 100}},
                                  {10, {64, 90}},
                                  {0, {0xF0, 0x03, 0x7E, 0x01, 0xF7}},
                                  {10, {0xC2, 5}},
                                  {0, {7}},
                                  {30, {0xE0, 0x00, 0x40}}})});
  // 100 ticks a quarter at the default 120 bpm: 200 ticks a second.
  expectEvents(file, {{0.0, 0x90, 60, 100},
                      {0.05, 0x90, 64, 90},
                      {0.1, 0xC2, 5, 0},
                      {0.1, 0xC2, 7, 0},
                      {0.25, 0xE0, 0, 64}});
}

TEST(MidiFile, TimeCodeDivision) {
  // 25 frames a second, 40 ticks a frame: a tick is a millisecond, whatever the tempo.
  const Bytes file = join({header(0, 1, 0xE728), track({{0, {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}},
                                                        {250, {0x90, 69, 80}},
                                                        {1000, {0x80, 69, 0}}})});
  expectEvents(file, {{0.25, 0x90, 69, 80}, {1.25, 0x80, 69, 0}});
}

TEST(MidiFile, RefusesWhatIsNotAStandardMidiFile) {
  const Bytes good = join({header(0, 1, 96), track({{0, {0x90, 60, 100}}})});
  Bytes truncated(good.begin(), good.end() - 3);
  Bytes longQuantity = join({header(0, 1, 96), chunk("MTrk", {0xFF, 0xFF, 0xFF, 0xFF, 0x7F})});
  struct Case {
    const char *name;
    Bytes file;
    const char *reason;
  };
  const Case cases[] = {
      {"empty", {}, "not a standard MIDI file"},
      {"no header", join({chunk("RIFF", {0, 0, 0, 0, 0, 0}), track({})}),
       "not a standard MIDI file"},
      {"format 3", join({header(3, 1, 96), track({})}), "not a standard MIDI file"},
      {"a chunk longer than the file", truncated, "the file ends inside a chunk"},
      {"an event cut short", join({header(0, 1, 96), chunk("MTrk", {0x00, 0x90, 60})}),
       "the file ends inside a track"},
      {"data before any status", join({header(0, 1, 96), track({{0, {60, 100}}})}),
       "a data byte without a status byte"},
      {"a system message", join({header(0, 1, 96), track({{0, {0xF8}}})}),
       "a system message inside a track"},
      {"a five-byte length", longQuantity, "a length of more than four bytes"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<render::TimedMidi> events;
    std::string error;
    EXPECT_FALSE(render::parseMidiFile(c.file.data(), c.file.size(), events, error));
    EXPECT_EQ(error, c.reason);
  }
}

} // namespace
