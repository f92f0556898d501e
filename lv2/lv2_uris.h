// SPDX-License-Identifier: MIT
// The URIs the LV2 binding speaks, mapped once per instance through the host's urid:map.
#pragma once

#include <lv2/urid/urid.h>

namespace tov::lv2 {

// The state key under which the instance stores its state chunk.
inline constexpr const char *kStateChunkKey = "urn:cobaltmouth:state#chunk";

struct Uris {
  // Maps every URI; false when the host gave no map.
  bool map(const LV2_URID_Map *map);

  LV2_URID atomBlank = 0;
  LV2_URID atomObject = 0;
  LV2_URID atomChunk = 0;
  LV2_URID atomInt = 0;
  LV2_URID atomLong = 0;
  LV2_URID atomFloat = 0;
  LV2_URID atomDouble = 0;
  LV2_URID atomSequence = 0;
  LV2_URID midiEvent = 0;
  LV2_URID timePosition = 0;
  LV2_URID timeFrame = 0;
  LV2_URID timeSpeed = 0;
  LV2_URID timeBar = 0;
  LV2_URID timeBarBeat = 0;
  LV2_URID timeBeatsPerBar = 0;
  LV2_URID timeBeatUnit = 0;
  LV2_URID timeBeatsPerMinute = 0;
  LV2_URID maxBlockLength = 0;
  LV2_URID nominalBlockLength = 0;
  LV2_URID stateChunk = 0;
};

} // namespace tov::lv2
