# SPDX-License-Identifier: MIT
"""Puts one mono audio file as a whole-file region at the session start on each named
track of a saved Ardour 7 session, the way an import does: the file goes into the
session's audio folder, a Source and a whole-file Region are declared, a Region refers to
them in the track's playlist (on both channels of the stereo track), and the session range
covers the longest region.

usage: add_regions.py SESSION_DIR NAME RATE TRACK=FILE [TRACK=FILE ...]
"""
import os
import shutil
import sys
import xml.etree.ElementTree as ET

SUPERCLOCK_RATE = 282240000  # Ardour 7's audio time unit, ticks per second


def frames_of(path):
    """Frames of a mono 32-bit float WAV file as written by realhost_chain_files."""
    with open(path, "rb") as f:
        data = f.read()
    at = 12
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], int.from_bytes(data[at + 4:at + 8], "little")
        if chunk == b"data":
            return size // 4
        at += 8 + size + (size & 1)
    raise SystemExit(f"{path}: no data chunk")


def region_attributes(name, rid, source_id, length, whole_file):
    ticks = f"a{length}@a0"
    return {
        "name": name, "muted": "0", "opaque": "1", "locked": "0", "video-locked": "0",
        "automatic": "1" if whole_file else "0", "whole-file": "1" if whole_file else "0",
        "import": "1", "external": "0", "sync-marked": "0", "left-of-split": "0",
        "right-of-split": "0", "hidden": "0", "position-locked": "0", "valid-transients": "0",
        "start": "a0", "length": ticks, "sync-position": "a0", "ancestral-start": "a0",
        "ancestral-length": "a0@a0", "stretch": "1", "shift": "1", "layering-index": "0",
        "tags": "", "contents": "0", "envelope-active": "0", "default-fade-in": "0",
        "default-fade-out": "0", "fade-in-active": "1", "fade-out-active": "1",
        "scale-amplitude": "1", "id": str(rid), "type": "audio", "first-edit": "nothing",
        "source-0": str(source_id), "source-1": str(source_id),
        "master-source-0": str(source_id), "master-source-1": str(source_id), "channels": "2",
    }


def main():
    session_dir, name, rate = sys.argv[1], sys.argv[2], int(sys.argv[3])
    placements = [arg.split("=", 1) for arg in sys.argv[4:]]
    path = os.path.join(session_dir, name + ".ardour")
    tree = ET.parse(path)
    root = tree.getroot()
    next_id = int(root.get("id-counter"))

    def new_id():
        nonlocal next_id
        next_id += 1
        return next_id

    audio_dir = os.path.join(session_dir, "interchange", name, "audiofiles")
    os.makedirs(audio_dir, exist_ok=True)
    sources = root.find("Sources")
    regions = root.find("Regions")
    routes = {r.get("name"): r for r in root.find("Routes")}
    playlists = {p.get("id"): p for p in root.find("Playlists")}
    longest = 0
    for track, audio in placements:
        file_name = os.path.basename(audio)
        shutil.copy(audio, os.path.join(audio_dir, file_name))
        length = frames_of(audio) * (SUPERCLOCK_RATE // rate)
        longest = max(longest, length)
        source_id = new_id()
        ET.SubElement(sources, "Source", {
            "name": file_name, "type": "audio", "flags": "", "id": str(source_id),
            "natural-position": "a0", "channel": "0", "origin": audio, "gain": "1"})
        stem = os.path.splitext(file_name)[0]
        ET.SubElement(regions, "Region", region_attributes(stem, new_id(), source_id, length, True))
        playlist = playlists[routes[track].get("audio-playlist")]
        ET.SubElement(playlist, "Region",
                      region_attributes(stem + ".1", new_id(), source_id, length, False))

    locations = root.find("Locations")
    for location in locations.findall("Location"):
        if "IsSessionRange" in location.get("flags", ""):
            locations.remove(location)
    ET.SubElement(locations, "Location", {
        "id": str(new_id()), "name": "session", "start": "a0", "end": f"a{longest}",
        "flags": "IsSessionRange", "locked": "0", "timestamp": "0", "cue": "0"})
    root.set("id-counter", str(next_id + 1))
    tree.write(path, encoding="UTF-8", xml_declaration=True)


if __name__ == "__main__":
    main()
