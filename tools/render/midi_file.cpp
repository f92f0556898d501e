// SPDX-License-Identifier: MIT
#include "midi_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "framework/midi_bytes.h"

namespace render {

namespace {

// Turns the bytes of a standard MIDI file into channel messages with times in seconds. A bounded
// cursor walks the chunks, and each track adds its messages and tempo changes, stamped with
// absolute ticks, to two lists shared by the whole file. Only when all tracks are read are the
// lists sorted and the ticks converted, since a tempo change in one track also governs the others.
// Reads past the end yield zeros and set a flag, so the flag has to be checked before the values
// are trusted.
constexpr uint32_t kDefaultTempo = 500000; // microseconds per quarter note: 120 bpm

// A bounded reader over one chunk's bytes; every read past the end sets `truncated`.
struct Cursor {
  const uint8_t *at;
  const uint8_t *end;
  bool truncated = false;

  bool done() const { return at >= end; }
  uint8_t byte() {
    if (at >= end) {
      truncated = true;
      return 0;
    }
    return *at++;
  }
  // The first byte is the most significant: 01 E0 reads as 1 * 256 + 224 = 480. A count above four
  // would push the leading bytes out of the value.
  uint32_t bigEndian(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | byte();
    return value;
  }
  // A variable-length quantity: at most four bytes of seven bits.
  uint32_t quantity(bool &tooLong) {
    // Each byte adds seven bits, and a clear top bit marks the last one: 83 60 gives 3 * 128 + 96
    // = 480. A read past the end returns 0, which also ends the loop.
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const uint8_t b = byte();
      value = value << 7 | (b & 0x7F);
      if ((b & 0x80) == 0) return value;
    }
    tooLong = true;
    return value;
  }
  void skip(uint32_t count) {
    // Compares with the bytes left before moving, so the pointer never goes beyond end.
    if (count > static_cast<size_t>(end - at)) {
      truncated = true;
      at = end;
    } else {
      at += count;
    }
  }
};

struct TickEvent {
  uint64_t tick;
  uint8_t data[3];
};

struct TempoChange {
  uint64_t tick;
  uint32_t microsPerQuarter;
};

bool readTrack(Cursor track, std::vector<TickEvent> &events, std::vector<TempoChange> &tempos,
               std::string &error) {
  uint64_t tick = 0;
  uint8_t running = 0;
  bool tooLong = false;
  while (!track.done()) {
    // Every event carries a delta, including those skipped below, so it is added before the
    // event's kind is known.
    tick += track.quantity(tooLong);
    if (tooLong) break;
    uint8_t status = track.byte();
    if (status == 0xFF) {
      const uint8_t type = track.byte();
      const uint32_t length = track.quantity(tooLong);
      // Bytes after this event are ignored; the caller moves on by the chunk's length, not by what
      // was read here.
      if (type == 0x2F) break; // end of track
      if (type == 0x51 && length == 3) {
        tempos.push_back({tick, track.bigEndian(3)});
      } else {
        track.skip(length);
      }
      continue;
    }
    if (status == 0xF0 || status == 0xF7) { // system exclusive, or an escape
      track.skip(track.quantity(tooLong));
      continue;
    }
    uint8_t first;
    if (status < 0x80) {
      // Zero can stand for "no status yet" because a stored status is at least 0x80.
      if (running == 0) {
        error = "a data byte without a status byte";
        return false;
      }
      // Running status: the byte just read is already the first data byte, and the last channel
      // status applies again. After 90 3C 40, the bytes 3E 40 make another 90 message.
      first = status;
      status = running;
    } else if (status >= 0xF0) {
      error = "a system message inside a track";
      return false;
    } else {
      first = track.byte();
      running = status;
    }
    // The bytes as the file holds them: a data byte of 0x80 or more is not masked into a
    // valid one, and the instrument ignores a message it makes.
    TickEvent event{tick, {status, first, 0}};
    // Two-byte messages, such as a program change, leave the third byte 0.
    if (tov::midiMessageLength(status) == 3) event.data[2] = track.byte();
    events.push_back(event);
  }
  if (track.truncated) error = "the file ends inside a track";
  if (tooLong) error = "a length of more than four bytes";
  return !track.truncated && !tooLong;
}

} // namespace

bool parseMidiFile(const uint8_t *bytes, size_t size, std::vector<TimedMidi> &events,
                   std::string &error) {
  Cursor file{bytes, bytes + size};
  // 14 bytes are the chunk type, its length and the three 16-bit fields, so the header reads below
  // cannot run short.
  if (size < 14 || file.bigEndian(4) != 0x4D546864) { // "MThd"
    error = "not a standard MIDI file";
    return false;
  }
  const uint32_t headerLength = file.bigEndian(4);
  const uint32_t format = file.bigEndian(2);
  const uint32_t trackCount = file.bigEndian(2);
  const uint32_t division = file.bigEndian(2);
  // A division of zero is refused here because the tick length is divided by it.
  if (headerLength < 6 || format > 2 || division == 0) {
    error = "not a standard MIDI file";
    return false;
  }
  file.skip(headerLength - 6);

  std::vector<TickEvent> ticks;
  std::vector<TempoChange> tempos;
  // Only track chunks count towards trackCount, and a file that ends cleanly with fewer tracks
  // than announced is accepted.
  for (uint32_t found = 0; found < trackCount && !file.done();) {
    const uint32_t type = file.bigEndian(4);
    const uint32_t length = file.bigEndian(4);
    if (file.truncated || length > static_cast<size_t>(file.end - file.at)) {
      error = "the file ends inside a chunk";
      return false;
    }
    if (type == 0x4D54726B) { // "MTrk"; chunks of other types are skipped
      // The track gets its own cursor, limited to this chunk, while file stays at the chunk's
      // start for the skip below.
      if (!readTrack(Cursor{file.at, file.at + length}, ticks, tempos, error)) return false;
      ++found;
    }
    file.skip(length);
  }
  // A stable sort keeps messages on the same tick in file order, so a program change written ahead
  // of a note still precedes it.
  std::stable_sort(ticks.begin(), ticks.end(),
                   [](const TickEvent &a, const TickEvent &b) { return a.tick < b.tick; });
  std::stable_sort(tempos.begin(), tempos.end(),
                   [](const TempoChange &a, const TempoChange &b) { return a.tick < b.tick; });

  events.clear();
  events.reserve(ticks.size());
  // The top bit selects time code, with the negated frame rate in the high byte: E7 28 is 25
  // frames of 40 ticks, or 1000 ticks per second. Tempo changes play no part in this branch.
  if (division & 0x8000) {
    // Time code: frames per second (29 means 29.97) times ticks per frame.
    const int fps = -static_cast<int8_t>(division >> 8);
    const double frames = fps == 29 ? 29.97 : fps;
    const double perSecond = frames * static_cast<double>(division & 0xFF);
    if (perSecond <= 0.0) {
      error = "not a standard MIDI file";
      return false;
    }
    for (const TickEvent &t : ticks)
      events.push_back(
          {static_cast<double>(t.tick) / perSecond, {t.data[0], t.data[1], t.data[2]}});
    return true;
  }
  // Quarter-note ticks: seconds accumulate through each tempo in force.
  double secondsAtTempo = 0.0;
  uint64_t tickAtTempo = 0;
  double secondsPerTick = kDefaultTempo / 1e6 / division;
  size_t nextTempo = 0;
  for (const TickEvent &t : ticks) {
    // Changes up to and including this tick apply first, so a message on the same tick as a change
    // is timed from that change.
    while (nextTempo < tempos.size() && tempos[nextTempo].tick <= t.tick) {
      const TempoChange &change = tempos[nextTempo++];
      // With 480 ticks per quarter, 500000 until tick 960 makes 1.0 s; at 250000 from there, tick
      // 1440 falls at 1.0 + 480 * 0.25 / 480 = 1.25 s.
      secondsAtTempo += static_cast<double>(change.tick - tickAtTempo) * secondsPerTick;
      tickAtTempo = change.tick;
      secondsPerTick = change.microsPerQuarter / 1e6 / division;
    }
    const double seconds =
        secondsAtTempo + static_cast<double>(t.tick - tickAtTempo) * secondsPerTick;
    events.push_back({seconds, {t.data[0], t.data[1], t.data[2]}});
  }
  return true;
}

bool readMidiFile(const std::string &path, std::vector<TimedMidi> &events, std::string &error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read MIDI file " + path;
    return false;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  if (!parseMidiFile(bytes.data(), bytes.size(), events, error)) {
    // The parser's reasons do not know the file, so its path is put in front here.
    error = "MIDI file " + path + ": " + error;
    return false;
  }
  return true;
}

} // namespace render
