#!/usr/bin/env python3
"""Writes the pad and project files of an older-layout project and prints the pad values an import
must give, computed here on their own (single-precision arithmetic as the device's formula).

    legacy_project.py SMPL_FOLDER

Each output line: pad index, start, end, loop, gate, play mode, tempo sync, tempo, time stretch
("-" where the value is not set by the import)."""
import struct
import sys

def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]

def position(word, channels):
    q = int((word - 512) / (2 * channels))  # toward zero
    return int(f32(f32(f32(q) * f32(48000.0 / 44100.0)) + f32(0.5)))

# record index -> (start, end, loop, gate, reverse, kind, channels, sync, tempo, reference)
records = {
    0: (512, 512 + 88200, 1, 1, 0, 1, 1, 1, 1200, 1800),
    13: (4512, 4512 + 4 * 20000, 0, 0, 1, 1, 2, 0, 0, 1234),
    25: (600, 9000, 1, 0, 0, 0, 0, 1, 905, 905),
    119: (1024, 40000, 0, 1, 0, 1, 1, 0, 1000, 977),
    5: (512, 20000, 1, 1, 1, 1, 1, 1, 1200, 1200),
}
pad_info = bytearray(3840)
for k, (start, end, loop, gate, rev, kind, ch, sync, tempo, ref) in records.items():
    struct.pack_into('>II10xBBBBBBII', pad_info, k * 32, start, end, loop, gate, rev, kind, ch, sync, tempo, ref)
open(sys.argv[1] + '/PAD_INFO.BIN', 'wb').write(pad_info)

step = bytearray(124)
struct.pack_into('>I', step, 20 + 4 * 2, 1)     # bank C protected (first list)
struct.pack_into('>I', step, 64 + 4 * 7, 0x100) # bank H protected (second list)
struct.pack_into('>I', step, 108, 120)          # 120 BPM
open(sys.argv[1] + '/STPINFO.BIN', 'wb').write(step)

for k in sorted(records):
    start, end, loop, gate, rev, kind, ch, sync, tempo, ref = records[k]
    pad = (k // 12) * 16 + k % 12
    s = position(start, ch) if ch else '-'
    e = position(end, ch) if ch else '-'
    stretch = int(f32(f32(f32(ref) / f32(tempo)) * f32(10000.0))) if tempo else '-'
    print(pad, s, e, loop, gate, 2 if rev else 0, 1 if sync else 0, tempo * 10, stretch)
