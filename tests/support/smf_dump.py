#!/usr/bin/python3
"""Prints a MIDI file as mido reads it: one header line, then one line per message with its
absolute time in ticks. Used by the tests as an independent reader of the files we write."""
import sys

import mido

f = mido.MidiFile(sys.argv[1])
print("type", f.type, "tracks", len(f.tracks), "tpb", f.ticks_per_beat)
for track in f.tracks:
    now = 0
    for m in track:
        now += m.time
        if m.type == "set_tempo":
            print(now, "tempo", m.tempo)
        elif m.type == "time_signature":
            print(now, "timesig", m.numerator, m.denominator, m.clocks_per_click, m.notated_32nd_notes_per_beat)
        elif m.type == "end_of_track":
            print(now, "end")
        elif m.type in ("note_on", "note_off"):
            print(now, m.type, m.channel, m.note, m.velocity)
        elif m.type == "polytouch":
            print(now, "polytouch", m.channel, m.note, m.value)
        elif m.type == "control_change":
            print(now, "cc", m.channel, m.control, m.value)
        else:
            print(now, m.type)
