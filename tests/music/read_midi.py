#!/usr/bin/python3
"""Prints a MIDI file as Python's mido reads it: the header, then each track's name
and its messages, each with its time in ticks from the track's start."""
import sys

import mido

f = mido.MidiFile(sys.argv[1])
print("type", f.type, "tracks", len(f.tracks), "division", f.ticks_per_beat, "seconds", f"{f.length:.3f}")
for track in f.tracks:
    print("track", track.name)
    t = 0
    for m in track:
        t += m.time
        if m.type == "set_tempo":
            print(t, "tempo", m.tempo)
        elif m.type == "program_change":
            print(t, "program", m.channel, m.program)
        elif m.type == "note_on":
            print(t, "on", m.channel, m.note, m.velocity)
        elif m.type == "note_off":
            print(t, "off", m.channel, m.note)
