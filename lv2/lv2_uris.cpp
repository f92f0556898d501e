// SPDX-License-Identifier: MIT
#include "lv2/lv2_uris.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>

namespace tov::lv2 {

// Asks the host for the number of each URI and keeps the answers, so that later code compares
// integers instead of strings. Without a usable map it returns false before writing any field, and
// the ids stay 0.
bool Uris::map(const LV2_URID_Map *map) {
  if (map == nullptr || map->map == nullptr) return false;
  const auto id = [map](const char *uri) { return map->map(map->handle, uri); };
  atomBlank = id(LV2_ATOM__Blank);
  atomObject = id(LV2_ATOM__Object);
  atomChunk = id(LV2_ATOM__Chunk);
  atomInt = id(LV2_ATOM__Int);
  atomLong = id(LV2_ATOM__Long);
  atomFloat = id(LV2_ATOM__Float);
  atomDouble = id(LV2_ATOM__Double);
  atomSequence = id(LV2_ATOM__Sequence);
  midiEvent = id(LV2_MIDI__MidiEvent);
  timePosition = id(LV2_TIME__Position);
  timeFrame = id(LV2_TIME__frame);
  timeSpeed = id(LV2_TIME__speed);
  timeBar = id(LV2_TIME__bar);
  timeBarBeat = id(LV2_TIME__barBeat);
  timeBeatsPerBar = id(LV2_TIME__beatsPerBar);
  timeBeatUnit = id(LV2_TIME__beatUnit);
  timeBeatsPerMinute = id(LV2_TIME__beatsPerMinute);
  maxBlockLength = id(LV2_BUF_SIZE__maxBlockLength);
  nominalBlockLength = id(LV2_BUF_SIZE__nominalBlockLength);
  // States are stored under this key, so changing its text would leave restore without a property
  // in states saved earlier.
  stateChunk = id(kStateChunkKey);
  return true;
}

} // namespace tov::lv2
