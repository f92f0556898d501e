// SPDX-License-Identifier: MIT
// Reading time:Position objects and counting the position on; audio thread, no allocation.
#include "lv2/lv2_transport.h"

#include <lv2/atom/util.h>

#include <cmath>

namespace tov::lv2 {

namespace {

// A number in any of the atom types hosts use for the time properties.
bool numberOf(const Uris &uris, const LV2_Atom *atom, double &value) {
  // A property the object lacks arrives here as a null pointer and counts as no number.
  if (atom == nullptr) return false;
  if (atom->type == uris.atomFloat && atom->size >= sizeof(float)) {
    value = reinterpret_cast<const LV2_Atom_Float *>(atom)->body;
  } else if (atom->type == uris.atomDouble && atom->size >= sizeof(double)) {
    value = reinterpret_cast<const LV2_Atom_Double *>(atom)->body;
  } else if (atom->type == uris.atomInt && atom->size >= sizeof(int32_t)) {
    value = reinterpret_cast<const LV2_Atom_Int *>(atom)->body;
  } else if (atom->type == uris.atomLong && atom->size >= sizeof(int64_t)) {
    value = static_cast<double>(reinterpret_cast<const LV2_Atom_Long *>(atom)->body);
  } else {
    return false;
  }
  // NaN and infinity are refused, since they would stick in the position as it is counted on. The
  // value has been written by then, so callers use it only after true.
  return std::isfinite(value);
}

} // namespace

void Transport::take(const Uris &uris, const LV2_Atom_Object *position, int64_t offset,
                     double rate) {
  const LV2_Atom *frameAtom = nullptr;
  const LV2_Atom *speedAtom = nullptr;
  const LV2_Atom *barAtom = nullptr;
  const LV2_Atom *barBeatAtom = nullptr;
  const LV2_Atom *beatsPerBarAtom = nullptr;
  const LV2_Atom *beatUnitAtom = nullptr;
  const LV2_Atom *bpmAtom = nullptr;
  // Pointers are set only for the keys found, which is why they start as null; the closing 0 ends
  // the list. Whatever the object does not state keeps its earlier value.
  lv2_atom_object_get(position, uris.timeFrame, &frameAtom, uris.timeSpeed, &speedAtom,
                      uris.timeBar, &barAtom, uris.timeBarBeat, &barBeatAtom, uris.timeBeatsPerBar,
                      &beatsPerBarAtom, uris.timeBeatUnit, &beatUnitAtom, uris.timeBeatsPerMinute,
                      &bpmAtom, 0);
  double value = 0.0;
  if (numberOf(uris, frameAtom, value)) {
    frame = value;
    known = true;
  }
  if (numberOf(uris, speedAtom, value)) {
    speed = value;
    known = true;
  }
  // A tempo of zero or less is ignored and the last good one stays.
  if (numberOf(uris, bpmAtom, value) && value > 0.0) {
    beatsPerMinute = value;
    tempoKnown = true;
  }
  double perBar = 0.0;
  double unit = 0.0;
  // The meter is taken as a pair or not at all. The limits keep the later divisions by beatsPerBar
  // and beatUnit away from zero.
  if (numberOf(uris, beatsPerBarAtom, perBar) && numberOf(uris, beatUnitAtom, unit) &&
      perBar > 0.0 && unit >= 1.0 && unit <= 256.0) {
    beatsPerBar = perBar;
    beatUnit = static_cast<int>(unit);
    meterKnown = true;
  }
  double beat = 0.0;
  if (numberOf(uris, barAtom, value) && numberOf(uris, barBeatAtom, beat)) {
    bar = value;
    barBeat = beat;
    barKnown = true;
  }
  // Has to come last, so that the move back uses the speed, tempo and meter just taken. Frame
  // 48000 stated at offset 480 with speed 1 gives 47520 at the block's start.
  advance(-static_cast<double>(offset), rate);
}

void Transport::fill(ProcessBlock &block) const {
  // Only a frame or a speed sets known; a tempo or meter alone leaves the block untouched.
  if (!known) return;
  block.timeInfoValid = true;
  block.samplePosition = frame;
  block.playing = speed != 0.0;
  if (tempoKnown) {
    block.tempoValid = true;
    block.tempo = beatsPerMinute;
  }
  if (meterKnown) {
    block.timeSigNumerator = static_cast<int32_t>(std::lround(beatsPerBar));
    block.timeSigDenominator = beatUnit;
    if (barKnown) {
      // Positions in quarter notes.
      const double quarters = 4.0 / beatUnit;
      // In 6/8 a beat is 0.5 quarters, so bar 2, beat 3 gives a bar start of 6 and a position of
      // 7.5.
      block.ppqValid = true;
      block.barStartPosition = bar * beatsPerBar * quarters;
      block.ppqPosition = block.barStartPosition + barBeat * quarters;
    }
  }
}

void Transport::advance(double frames, double rate) {
  if (!known || speed == 0.0) return;
  const double moved = frames * speed;
  frame += moved;
  if (barKnown && tempoKnown && meterKnown && rate > 0.0) {
    // At 120 beats per minute and a rate of 48000, 24000 frames are one beat.
    barBeat += moved * beatsPerMinute / (60.0 * rate);
    // floor also carries backwards: in a bar of 4 beats, beat -0.5 becomes beat 3.5 of the bar
    // before.
    const double wholeBars = std::floor(barBeat / beatsPerBar);
    if (wholeBars != 0.0) {
      bar += wholeBars;
      barBeat -= wholeBars * beatsPerBar;
    }
  }
}

} // namespace tov::lv2
