#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the demo's short tune as a standard MIDI file: the opening of a well-known
melody in quarter notes over one chord a bar, for Cobaltmouth Carrier to play.

usage: demo_tune.py OUT.mid
"""
import sys

TICKS = 480  # per quarter note
TEMPO = 545454  # microseconds per quarter note: 110 bpm
# Melody notes, one a quarter; 0 holds the previous note one more quarter.
MELODY = [76, 76, 77, 79, 79, 77, 76, 74, 72, 72, 74, 76, 76, 74, 74, 0]
CHORDS = [[48, 52, 55], [43, 50, 55], [48, 52, 55], [43, 50, 55]]  # C, G, C, G


def quantity(value):
    groups = [value & 0x7F]
    value >>= 7
    while value:
        groups.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(groups))


def main():
    events = []  # (tick, order, bytes): note-offs sort before note-ons at the same tick
    for bar, chord in enumerate(CHORDS):
        for note in chord:
            events.append((bar * 4 * TICKS, 1, bytes([0x90, note, 80])))
            events.append(((bar + 1) * 4 * TICKS, 0, bytes([0x80, note, 0])))
    start = 0
    for i, note in enumerate(MELODY):
        if note == 0:
            continue
        length = 1
        while i + length < len(MELODY) and MELODY[i + length] == 0:
            length += 1
        start = i * TICKS
        events.append((start, 1, bytes([0x91, note, 100])))
        events.append((start + length * TICKS - 20, 0, bytes([0x81, note, 0])))
    events.sort(key=lambda e: (e[0], e[1]))
    track = bytearray(b"\x00\xff\x51\x03" + TEMPO.to_bytes(3, "big"))
    now = 0
    for tick, _, data in events:
        track += quantity(tick - now) + data
        now = tick
    track += b"\x00\xff\x2f\x00"
    header = b"MThd" + (6).to_bytes(4, "big") + (0).to_bytes(2, "big") + (1).to_bytes(2, "big")
    header += TICKS.to_bytes(2, "big")
    with open(sys.argv[1], "wb") as out:
        out.write(header + b"MTrk" + len(track).to_bytes(4, "big") + track)


if __name__ == "__main__":
    main()
