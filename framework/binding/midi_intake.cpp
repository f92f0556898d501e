// SPDX-License-Identifier: MIT
// The incoming MIDI queue's intake and the room a full queue makes. Audio thread: nothing
// here allocates; the scratch arrays live on the stack (about 9 KiB at most).
#include "framework/binding/midi_intake.h"

#include <algorithm>
#include <utility>

#include "framework/midi_bytes.h"

namespace tov {

namespace {

constexpr int kChannels = 16;
constexpr int kKeys = 128;

// The values a later message of the same kind makes stale, each one key: a controller or
// a key's pressure per channel and key, bend, channel pressure and program per channel,
// and the song position and song select.
constexpr int kControllerKeys = 0;
constexpr int kKeyPressureKeys = kControllerKeys + kChannels * kKeys;
constexpr int kBendKeys = kKeyPressureKeys + kChannels * kKeys;
constexpr int kChannelPressureKeys = kBendKeys + kChannels;
constexpr int kProgramKeys = kChannelPressureKeys + kChannels;
constexpr int kSongPositionKey = kProgramKeys + kChannels;
constexpr int kSongSelectKey = kSongPositionKey + 1;
constexpr int kValueKeys = kSongSelectKey + 1;

template <int Bits> class BitSet {
public:
  bool test(int i) const {
    const auto bit = static_cast<unsigned>(i);
    return ((words_[bit >> 6] >> (bit & 63)) & 1u) != 0;
  }
  void set(int i) {
    const auto bit = static_cast<unsigned>(i);
    words_[bit >> 6] |= uint64_t{1} << (bit & 63);
  }

private:
  uint64_t words_[static_cast<unsigned>(Bits + 63) / 64] = {};
};

enum class Kind : uint8_t {
  NoteOff,      // a note-off, or a note-on of velocity 0
  NoteOn,       //
  EndsNotes,    // all sound off, all notes off and the mode messages: every note ends
  LetsPedalsUp, // sustain or sostenuto off, reset all controllers
  Value,        // a message a later one of the same key makes stale
  System,       // a system message that holds no value
};

struct Reading {
  Kind kind;
  int channel;
  int key; // the value's key, or the note of a note-on or note-off
};

Reading readMessage(const MidiMessage &message) {
  const uint8_t status = message.data[0];
  const int channel = status & 0x0F;
  const int first = message.data[1];
  const int second = message.data[2];
  switch (status & 0xF0) {
  case 0x80:
    return {Kind::NoteOff, channel, first};
  case 0x90:
    return {second == 0 ? Kind::NoteOff : Kind::NoteOn, channel, first};
  case 0xA0:
    return {Kind::Value, channel, kKeyPressureKeys + channel * kKeys + first};
  case 0xB0: {
    const int key = kControllerKeys + channel * kKeys + first;
    if (first == 120 || first >= 123) return {Kind::EndsNotes, channel, key};
    if (((first == 64 || first == 66) && second < 64) || first == 121)
      return {Kind::LetsPedalsUp, channel, key};
    return {Kind::Value, channel, key};
  }
  case 0xC0:
    return {Kind::Value, channel, kProgramKeys + channel};
  case 0xD0:
    return {Kind::Value, channel, kChannelPressureKeys + channel};
  case 0xE0:
    return {Kind::Value, channel, kBendKeys + channel};
  default:
    if (status == 0xF2) return {Kind::Value, 0, kSongPositionKey};
    if (status == 0xF3) return {Kind::Value, 0, kSongSelectKey};
    return {Kind::System, 0, 0};
  }
}

// What gives way first, in order; kKept never does while anything else is left.
enum Rank : uint8_t { kStale, kSystem, kEndedNote, kValue, kHeldNote, kKept, kGone };

// Ranks messages sorted by frame, from the newest back, so each knows what follows it: a
// later value of its key, a later note-off of its note or a later end of every note.
void rankMessages(const MidiMessage *messages, int32_t count, uint8_t *ranks) {
  BitSet<kValueKeys> laterValue;
  BitSet<kChannels * kKeys> laterNoteOff;
  unsigned laterEndOfNotes = 0; // a bit per channel
  for (int32_t i = count - 1; i >= 0; --i) {
    const Reading r = readMessage(messages[i]);
    switch (r.kind) {
    case Kind::NoteOff:
      laterNoteOff.set(r.channel * kKeys + r.key);
      ranks[i] = kKept;
      break;
    case Kind::EndsNotes:
      laterEndOfNotes |= 1u << r.channel;
      ranks[i] = kKept;
      break;
    case Kind::LetsPedalsUp:
      // An older pedal-down of the same controller is stale.
      laterValue.set(r.key);
      ranks[i] = kKept;
      break;
    case Kind::NoteOn:
      ranks[i] =
          laterNoteOff.test(r.channel * kKeys + r.key) || ((laterEndOfNotes >> r.channel) & 1u) != 0
              ? kEndedNote
              : kHeldNote;
      break;
    case Kind::Value:
      ranks[i] = laterValue.test(r.key) ? kStale : kValue;
      laterValue.set(r.key);
      break;
    case Kind::System:
      ranks[i] = kSystem;
      break;
    }
  }
}

// Marks what gives way (kGone): every stale value, then, while fewer than
// kMidiRoomPerPass went, the ranks that still count, each oldest first. Returns how many.
int32_t chooseWhatGoes(uint8_t *ranks, int32_t count) {
  int32_t gone = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (ranks[i] != kStale) continue;
    ranks[i] = kGone;
    ++gone;
  }
  for (const uint8_t rank : {kSystem, kEndedNote, kValue, kHeldNote}) {
    for (int32_t i = 0; i < count && gone < kMidiRoomPerPass; ++i) {
      if (ranks[i] != rank) continue;
      ranks[i] = kGone;
      ++gone;
    }
  }
  return gone;
}

// The full queue, sorted by frame, and `incoming`, placed after every message at its frame or
// before, lose what matters least; true when `incoming` is among what is kept.
bool makeRoomFor(MidiQueue &queue, const MidiMessage &incoming) {
  constexpr int32_t kAll = kMidiQueueCapacity + 1;
  MidiMessage all[kAll];
  const int32_t at = static_cast<int32_t>(
      std::upper_bound(queue.messages, queue.messages + queue.count, incoming.frameOffset,
                       [](int32_t frame, const MidiMessage &m) { return frame < m.frameOffset; }) -
      queue.messages);
  std::copy(queue.messages, queue.messages + at, all);
  all[at] = incoming;
  std::copy(queue.messages + at, queue.messages + queue.count, all + at + 1);
  const int32_t count = queue.count + 1;

  uint8_t ranks[kAll];
  rankMessages(all, count, ranks);
  // Only messages that must not be lost are left: the newest of them is refused.
  if (chooseWhatGoes(ranks, count) == 0) ranks[at] = kGone;

  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i)
    if (ranks[i] != kGone) queue.messages[kept++] = all[i];
  queue.count = kept;
  return ranks[at] != kGone;
}

} // namespace

bool takeIncomingMidi(MidiQueue &queue, int32_t frameOffset, const uint8_t *bytes, size_t size) {
  if (!isShortMidiMessage(bytes, size)) return false;
  MidiMessage message{};
  message.frameOffset = frameOffset < 0 ? 0 : frameOffset;
  message.length = midiMessageLength(bytes[0]);
  for (int b = 0; b < message.length; ++b) message.data[b] = bytes[b];
  if (queue.count < kMidiQueueCapacity) {
    queue.messages[queue.count++] = message;
    return true;
  }
  sortByOffset(queue);
  return makeRoomFor(queue, message);
}

// Messages usually arrive in order, which one pass finds; otherwise a bottom-up merge sort,
// O(n log n), through a scratch array on the stack (8 KiB for a full queue).
void sortByOffset(MidiQueue &queue) {
  const int32_t count = queue.count;
  int32_t sortedPrefix = 1;
  while (sortedPrefix < count &&
         queue.messages[sortedPrefix - 1].frameOffset <= queue.messages[sortedPrefix].frameOffset)
    ++sortedPrefix;
  if (sortedPrefix >= count) return;

  MidiMessage scratch[kMidiQueueCapacity];
  MidiMessage *from = queue.messages;
  MidiMessage *to = scratch;
  for (int32_t width = 1; width < count; width *= 2) {
    for (int32_t low = 0; low < count; low += 2 * width) {
      const int32_t middle = std::min(low + width, count);
      const int32_t high = std::min(low + 2 * width, count);
      int32_t left = low;
      int32_t right = middle;
      for (int32_t out = low; out < high; ++out) {
        const bool takeLeft =
            right >= high || (left < middle && from[left].frameOffset <= from[right].frameOffset);
        to[out] = takeLeft ? from[left++] : from[right++];
      }
    }
    std::swap(from, to);
  }
  if (from != queue.messages) std::copy(from, from + count, queue.messages);
}

} // namespace tov
