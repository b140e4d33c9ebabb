#!/usr/bin/env bash
# Writes a small seed corpus for every fuzz target into DIR/<target>/ (made with sox, lame and flac,
# plus a few files written here). Usage: scripts/fuzz_seeds.sh DIR
set -euo pipefail
dir="$1"
mkdir -p "$dir"
cd "$dir"
for t in wav aiff mp3 flac smp padconf pattern_xml ipc_message ipc_frame device_records import \
         device_sample_reader settings_xml readable_settings legacy_project rfs_frame smf pattern_file \
         device_events; do mkdir -p "$t"; done

sox -n -r 48000 -b 16 -c 2 wav/s48.wav synth 0.05 sine 500
sox -n -r 44100 -b 24 -c 1 wav/m44_24.wav synth 0.05 sine 700
sox -n -r 16000 -b 8 -c 1 wav/m16_8.wav synth 0.1 sine 300
sox -n -r 96000 -b 32 -e signed-integer -c 2 wav/s96_32.wav synth 0.02 sine 900
sox -n -r 44100 -b 16 -c 2 aiff/s44.aif synth 0.05 sine 330
sox -n -r 48000 -b 8 -c 1 aiff/m48_8.aif synth 0.05 sine 550
sox -n -r 48000 -b 16 -c 2 /tmp/mirra_seed_$$.wav synth 0.2 sine 1000
lame --quiet -b 64 /tmp/mirra_seed_$$.wav mp3/cbr48.mp3
lame --quiet -V 6 /tmp/mirra_seed_$$.wav mp3/vbr48.mp3
lame --quiet --resample 32 -b 32 -m m /tmp/mirra_seed_$$.wav mp3/mono32.mp3
rm -f /tmp/mirra_seed_$$.wav
sox -n -r 44100 -b 16 -c 2 flac/s44.flac synth 0.05 sine 440
sox -n -r 48000 -b 24 -c 1 flac/m48_24.flac synth 0.05 sine 660
flac --silent -f --force-raw-format --endian=little --sign=signed --channels=1 --bps=16 --sample-rate=48000 \
    -o flac/raw.flac <(head -c 4000 /dev/zero)

# Device sample files (a valid header over 2000 frames of mono), project files, XML, messages.
python3 - <<'PY'
import hashlib, struct, random
def smp(channels, data):
    h = bytearray(512)
    h[0:4] = b"KXWV"
    h[4:20] = struct.pack(">IIII", len(data) + 504, 48000, channels, 16)
    md5 = hashlib.md5()
    for o in range(4, 20, 4):
        md5.update(bytes(h[o:o + 4]))
    h[32:48] = md5.digest()
    return bytes(h) + data
open("smp/mono.SMP", "wb").write(smp(1, bytes(4000)))
open("smp/stereo.SMP", "wb").write(smp(2, bytes(range(256)) * 32))
open("device_sample_reader/mono.SMP", "wb").write(smp(1, bytes(4000)))
open("device_sample_reader/stereo.SMP", "wb").write(smp(2, bytes(range(256)) * 32))
open("settings_xml/settings.xml", "w").write('<?xml version="1.0" encoding="UTF-8"?>\n<settings><ColorScheme value="1"/><Scale value="125"/></settings>\n')
open("readable_settings/rows.txt", "w").write("Project_Tempo\t120\r\nBank\t1\r\n")
def smf(track, fmt=0, tracks=1, tpq=96):
    chunk = b"MTrk" + struct.pack(">I", len(track)) + track
    return b"MThd" + struct.pack(">IHHH", 6, fmt, tracks, tpq) + chunk * tracks
notes = bytes([0, 0x90, 50, 100, 10, 0x81, 47, 90, 5, 0xA1, 46, 30, 5, 0xB0, 50, 3, 20, 0x80, 50, 0, 0, 0xFF, 0x2F, 0])
open("smf/two_channels.mid", "wb").write(smf(notes))
open("smf/two_tracks.mid", "wb").write(smf(notes, 1, 2))
open("pattern_file/pattern.bin", "wb").write(struct.pack("<H", 4000) + bytes([10, 47, 0, 0, 100, 64, 0x40, 1, 20, 47, 1, 0x85, 200, 10, 30, 0, 5, 0x8E, 3, 0, 0, 7, 127, 0, 0, 0x8C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 1]))
open("legacy_project/bytes.bin", "wb").write(bytes(random.Random(2).randrange(256) for _ in range(600)))
open("import/smp.bin", "wb").write(b"\x04" + smp(2, bytes(8000)))
for v, size in ((1, 31488), (3, 52000)):
    conf = bytearray(size)
    conf[0:16] = b"KXPD" + struct.pack(">I", 160) + bytes([v, 0, 0, 0]) + struct.pack(">I", 31360)
    open("padconf/v%d.bin" % v, "wb").write(bytes(conf))
open("pattern_xml/list.xml", "w").write('<?xml version="1.0" encoding="UTF-8"?>\n<scheme><pattern number="0">a.BIN</pattern><pattern/></scheme>\n')
open("pattern_xml/attrs.xml", "w").write('<scheme a="1" b="&amp;"><x><![CDATA[t]]></x><!-- c --></scheme>')
open("ipc_message/short.bin", "wb").write(bytes([0x12, 1, 2, 4, 9, 8]))
open("ipc_message/long.bin", "wb").write(bytes([0x13, 1, 2, 5]) + bytes(range(40)))
open("ipc_frame/bytes.bin", "wb").write(bytes([7]) + bytes(range(256)))
def rfs(kind, body):
    frame = bytes([0xF0, 0x7D, 0x49, kind]) + body + b"\xF7"
    return struct.pack(">H", len(frame)) + frame
g7 = lambda v: bytes([(v >> 28) & 0x7F, (v >> 21) & 0x7F, (v >> 14) & 0x7F, (v >> 7) & 0x7F, v & 0x7F])
open("rfs_frame/kinds.bin", "wb").write(bytes([0x21]) + rfs(0x7C, b"\x00") + rfs(0x02, g7(0) + g7(8) + bytes(8))
    + rfs(0x02, g7(0) + bytes([0x40]) + g7(4)[1:] + b"abcd") + rfs(0x7A, g7(3) + g7(0))
    + rfs(0x03, bytes([6]) + g7(5) + bytes([0x40]) + g7(3)[1:] + b"xyz") + rfs(0x03, bytes([7]) + g7(5) + g7(9) + b"\x00"))
# Device events: a length byte before each payload (status, parameter echo, overview, usage map).
def ev(payload):
    return bytes([len(payload)]) + bytes(payload)
status = bytes([126]) + struct.pack("<HHHBIBBBBBBB", 1, 2, 3, 0, 4800, 0, 1, 0, 2, 3, 4, 51)
echo = bytes([1]) + struct.pack("<HHi", 120, 5, 77)
overview = bytes([28]) + struct.pack("<HBIII", 3, 0, 0, 2, 100) + struct.pack("<hhhh", -5, 5, -6, 6)
usage = bytes([55, 0, 6, 2, 0xA5, 0x01])
name = bytes([2, 7, 0]) + b"KICK"
open("device_events/mixed.bin", "wb").write(bytes([7]) + ev(status) + ev(echo) + ev(overview) + ev(usage) + ev(name))
open("device_events/pad_record.bin", "wb").write(bytes([3]) + ev(bytes([30, 9, 0]) + bytes(196)))
random.seed(1)
open("device_records/pad.bin", "wb").write(bytes([3]) + bytes(random.randrange(256) for _ in range(324 + 112)))
PY
for f in wav/s48.wav aiff/s44.aif mp3/cbr48.mp3 flac/s44.flac; do
    kind=$(case "$f" in wav/*) echo 0;; aiff/*) echo 1;; mp3/*) echo 2;; flac/*) echo 3;; esac)
    { printf "\\x0$kind"; cat "$f"; } > "import/$(basename "$f").bin"
done
