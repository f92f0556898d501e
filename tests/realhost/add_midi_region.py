# SPDX-License-Identifier: MIT
"""Puts a standard MIDI file as a whole-file region at the session start on a MIDI track of
a saved Ardour 7 session, the way an import does: the file goes into the session's MIDI
folder, a Source and a whole-file Region are declared, and a Region refers to them in the
track's playlist. The region lasts the given number of seconds.

usage: add_midi_region.py SESSION_DIR NAME TRACK FILE.mid SECONDS
"""
import os
import shutil
import sys
import xml.etree.ElementTree as ET

SUPERCLOCK_RATE = 282240000  # Ardour 7's audio time unit, ticks per second


def region_attributes(name, rid, source_id, length, whole_file):
    return {
        "name": name, "muted": "0", "opaque": "1", "locked": "0", "video-locked": "0",
        "automatic": "1" if whole_file else "0", "whole-file": "1" if whole_file else "0",
        "import": "1", "external": "0", "sync-marked": "0", "left-of-split": "0",
        "right-of-split": "0", "hidden": "0", "position-locked": "0", "valid-transients": "0",
        "start": "a0", "length": f"a{length}@a0", "sync-position": "a0",
        "ancestral-start": "a0", "ancestral-length": "a0@a0", "stretch": "1", "shift": "1",
        "layering-index": "0", "tags": "", "contents": "1", "id": str(rid), "type": "midi",
        "first-edit": "nothing", "source-0": str(source_id), "master-source-0": str(source_id),
    }


def main():
    session_dir, name, track, midi, seconds = sys.argv[1:6]
    length = int(float(seconds) * SUPERCLOCK_RATE)
    path = os.path.join(session_dir, name + ".ardour")
    tree = ET.parse(path)
    root = tree.getroot()
    next_id = int(root.get("id-counter"))

    def new_id():
        nonlocal next_id
        next_id += 1
        return next_id

    midi_dir = os.path.join(session_dir, "interchange", name, "midifiles")
    os.makedirs(midi_dir, exist_ok=True)
    file_name = os.path.basename(midi)
    shutil.copy(midi, os.path.join(midi_dir, file_name))
    routes = {r.get("name"): r for r in root.find("Routes")}
    playlists = {p.get("id"): p for p in root.find("Playlists")}
    source_id = new_id()
    ET.SubElement(root.find("Sources"), "Source", {
        "name": file_name, "type": "midi", "flags": "", "id": str(source_id),
        "natural-position": "a0", "origin": midi})
    stem = os.path.splitext(file_name)[0]
    ET.SubElement(root.find("Regions"), "Region",
                  region_attributes(stem, new_id(), source_id, length, True))
    playlist = playlists[routes[track].get("midi-playlist")]
    ET.SubElement(playlist, "Region",
                  region_attributes(stem + ".1", new_id(), source_id, length, False))
    root.set("id-counter", str(next_id + 1))
    tree.write(path, encoding="UTF-8", xml_declaration=True)


if __name__ == "__main__":
    main()
