#!/usr/bin/env bash
# The sample editor of the running standalone, end to end, on a private JACK server with the dummy
# driver (the standalone starts its services once it has an audio device): a real recording from
# a Debian package is dragged from another program onto pad A1 (the X11 drag-and-drop route of
# standalone_drop.sh), imported, and the pad is selected with a click. A screenshot then shows the
# waveform in the inside colour and the S and E tags; a click on each of the five tabs shows its
# page (each page looks different, the FILES page is black). Then End is typed into the Info page's
# pencil dialog, "Truncate" opens its confirmation over the dimmed editor, and once confirmed the
# sample file holds just that region (its header read with Python). The screenshots stay in the
# output folder for a look.
# Usage: standalone_sample_edit.sh <application> <drop_source> <output folder>
set -u
. "$(dirname "$0")/standalone_window.sh"
app="$1"
source_app="$2"
out="$3"
if [ -z "${DISPLAY:-}" ]; then
    echo "standalone_sample_edit: no display (run the tests through scripts/test.sh, which uses Xvfb)" >&2
    exit 1
fi
recording=/usr/share/sonic-pi/samples/loop_amen.flac
if [ ! -f "$recording" ]; then
    echo "standalone_sample_edit: $recording missing (scripts/setup.sh installs sonic-pi-samples)" >&2
    exit 1
fi
mkdir -p "$out"
home=$(mktemp -d)
pid=""
spid=""
jpid=""
# The server is stopped and waited for: a server that is not let to end keeps its entry in JACK's
# table of servers (eight at most on a machine), and later servers cannot start.
cleanup() {
    # The program ends on SIGTERM and leaves the server as a client; one killed outright leaves the
    # server unable to take itself out of that table.
    kill -KILL $spid 2> /dev/null
    if [ -n "$pid" ]; then
        kill -TERM "$pid" 2> /dev/null
        for _ in $(seq 1 50); do
            kill -0 "$pid" 2> /dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2> /dev/null
        wait "$pid" 2> /dev/null
    fi
    if [ -n "$jpid" ]; then
        kill -TERM "$jpid" 2> /dev/null
        wait "$jpid" 2> /dev/null
    fi
    rm -rf "$home"
}
trap cleanup EXIT

# A server of this run's own, so that nothing else on the machine shares it.
export JACK_DEFAULT_SERVER="mirra_sample_edit_$$"
export JACK_NO_AUDIO_RESERVATION=1
jackd -n "$JACK_DEFAULT_SERVER" -r -d dummy -r 48000 -p 1024 > "$home/jack.log" 2>&1 &
jpid=$!
for _ in $(seq 1 50); do
    jack_lsp > /dev/null 2>&1 && break
    sleep 0.1
done
jack_lsp > /dev/null 2>&1 || { echo "standalone_sample_edit: no JACK server" >&2; cat "$home/jack.log" >&2; exit 1; }

HOME="$home" "$app" > "$home/app.log" 2>&1 &
pid=$!
find_standalone_window "$pid" standalone_sample_edit "$home/app.log"

# ---- the recording dragged from another program onto pad A1 ----
drag_file_from_source "$source_app" "$recording" "$ax" "$ay" standalone_sample_edit

smp="$home/MIRRA User/QUORIN/MIRRA-VEX9_LOCAL/PROJECT_01/SMPL/BANK1-01.SMP"
for _ in $(seq 1 100); do
    [ -s "$smp" ] && break
    sleep 0.2
done
[ -s "$smp" ] || { echo "standalone_sample_edit: no sample file after the drop" >&2; find "$home" >&2; cat "$home/app.log" "$home/source.log" >&2; import -window root "$out/failed_drop.png"; exit 1; }
# Let the result pop-up go, then select the pad with a click.
sleep 2
xdotool mousemove "$ax" "$ay" click 1
sleep 2

shoot() {
    import -window root "$1" || exit 1
    convert "$1" -depth 8 "rgb:${1%.png}.rgb" || exit 1
}

# ---- the waveform of pad A1 ----
shot="$out/sample_edit_wave.png"
ok=0
for _ in $(seq 1 10); do
    shoot "$shot"
    size=$(identify -format '%w %h' "$shot")
    if python3 - "${shot%.png}.rgb" $size "$ex" "$ey" <<'PY'
import sys
path, w, h, ex, ey = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
data = open(path, 'rb').read()
def px(x, y):
    i = ((ey + y) * w + ex + x) * 3
    return tuple(data[i:i + 3])
def near(a, b, t=40):
    return all(abs(p - q) <= t for p, q in zip(a, b))
# The wave area of the item: editor x 6 .. 447, y 10 + 65 .. 380.
inside = sum(1 for y in range(80, 375, 2) for x in range(8, 440, 2) if near(px(x, y), (0x84, 0x96, 0xd9)))
tags = sum(1 for y in range(10, 70) for x in range(6, 447) if near(px(x, y), (0x5a, 0x6b, 0xa3), 12)
           or near(px(x, y), (0x80, 0xf2, 0xfc), 12))
print("standalone_sample_edit: wave pixels in the inside colour:", inside, "tag pixels:", tags)
sys.exit(0 if inside > 200 and tags > 100 else 1)
PY
    then
        ok=1
        break
    fi
    sleep 0.5
done
[ $ok = 1 ] || { echo "standalone_sample_edit: FAILED: no waveform of pad A1" >&2; exit 1; }

# ---- the five pages ----
names=(info prms tsps ahr files)
for i in 0 1 2 3 4; do
    # Tab i of the five along the bottom of the tabs (editor x 453, width 241, bar at y ~365).
    tx=$((ex + 453 + 241 * (2 * i + 1) / 10))
    ty=$((ey + 365))
    xdotool mousemove "$tx" "$ty" click 1
    sleep 0.8
    shoot "$out/sample_edit_${names[$i]}.png"
done
python3 - "$out" "$(identify -format '%w %h' "$out/sample_edit_info.png")" "$ex" "$ey" <<'PY'
import sys, hashlib
out, size, ex, ey = sys.argv[1], sys.argv[2].split(), int(sys.argv[3]), int(sys.argv[4])
w, h = int(size[0]), int(size[1])
pages = {}
for name in ["info", "prms", "tsps", "ahr", "files"]:
    data = open(f"{out}/sample_edit_{name}.rgb", 'rb').read()
    rows = []
    for y in range(ey + 12, ey + 345):
        i = (y * w + ex + 455) * 3
        rows.append(data[i:i + 236 * 3])
    pages[name] = b"".join(rows)
digests = {n: hashlib.md5(p).hexdigest() for n, p in pages.items()}
print("standalone_sample_edit: page digests", digests)
if len(set(digests.values())) != 5:
    print("standalone_sample_edit: FAILED: two tabs show the same page")
    sys.exit(1)
files = pages["files"]
black = sum(1 for i in range(0, len(files), 3) if files[i] < 8 and files[i + 1] < 8 and files[i + 2] < 8)
print("standalone_sample_edit: black pixels on FILES:", black, "of", len(files) // 3)
if black < len(files) // 6:
    print("standalone_sample_edit: FAILED: the FILES page is not shown")
    sys.exit(1)
print("standalone_sample_edit: the waveform and the five pages show")
PY
[ $? = 0 ] || exit 1

# ---- End typed into the pencil's dialog on the Info page: 24000 frames (the page sits at editor
# (454, 11), 239 wide; the End pencil at (w - 24, 96), 24 x 24) ----
frames=24000
xdotool mousemove $((ex + 453 + 241 / 10)) $((ey + 365)) click 1
sleep 0.8
xdotool mousemove $((ex + 454 + 239 - 12)) $((ey + 11 + 108)) click 1
sleep 1
xdotool type --delay 50 "$frames"
xdotool key Return
sleep 1
shoot "$out/sample_edit_end.png"

# ---- "Truncate" under the waveform (editor x 182, y 382, 86 x 16) opens its confirmation over the
# dimmed editor, the dialog at (125, 325) 450 x 150 ----
before="$out/sample_edit_end"
xdotool mousemove $((ex + 182 + 43)) $((ey + 382 + 8)) click 1
sleep 1
shoot "$out/sample_edit_truncate.png"
python3 - "$before.rgb" "$out/sample_edit_truncate.rgb" $(identify -format '%w %h' "$out/sample_edit_truncate.png") "$ex" "$ey" <<'PY'
import sys
a, b = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()
w, h, ex, ey = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
def mean(data, x0, y0, x1, y1):
    total = n = 0
    for y in range(ey + y0, ey + y1, 3):
        for x in range(ex + x0, ex + x1, 3):
            i = (y * w + x) * 3
            total += sum(data[i:i + 3]); n += 3
    return total / n
# Outside the dialog the editor is dimmed to about half; inside it the dialog covers what was there.
outside_before, outside_after = mean(a, 20, 120, 110, 300), mean(b, 20, 120, 110, 300)
inside_changed = sum(1 for y in range(ey + 330, ey + 470, 4) for x in range(ex + 130, ex + 570, 4)
                     if a[(y * w + x) * 3:(y * w + x) * 3 + 3] != b[(y * w + x) * 3:(y * w + x) * 3 + 3])
print("standalone_sample_edit: outside the dialog", round(outside_before), "->", round(outside_after),
      "; changed points inside it:", inside_changed)
ok = outside_after < 0.7 * outside_before and inside_changed > 2000
print("standalone_sample_edit: the truncate confirmation shows" if ok else "standalone_sample_edit: FAILED: no confirmation")
sys.exit(0 if ok else 1)
PY
[ $? = 0 ] || exit 1

# ---- OK (dialog x 450 - 65, y 150 - 25, 60 x 20): the sample file keeps frames 0 .. 24000 of its
# two channels behind the 512-byte header ----
xdotool mousemove $((ex + 125 + 450 - 65 + 30)) $((ey + 325 + 150 - 25 + 10)) click 1
want=$((512 + frames * 2 * 2))
size=0
for _ in $(seq 1 100); do
    size=$(stat -c %s "$smp")
    [ "$size" = "$want" ] && break
    sleep 0.2
done
shoot "$out/sample_edit_truncated.png"
echo "standalone_sample_edit: BANK1-01.SMP after Truncate: $size bytes (want $want)"
[ "$size" = "$want" ] || { echo "standalone_sample_edit: FAILED: the sample was not truncated to the region" >&2; exit 1; }
# The header read with Python: "KXWV", the length after the first 8 bytes, 48000 Hz, 2 channels,
# 16 bits, and the MD5 of those fields stored at 32.
python3 - "$smp" "$frames" <<'PY' || exit 1
import hashlib, struct, sys
b = open(sys.argv[1], 'rb').read()
frames = int(sys.argv[2])
magic, length, rate, channels, bits = b[:4], *struct.unpack('>IIII', b[4:20])
print("standalone_sample_edit: header", magic, length, rate, channels, bits)
ok = (magic == b"KXWV" and length + 8 == len(b) and rate == 48000 and channels == 2 and bits == 16
      and hashlib.md5(b[4:20]).digest() == b[32:48] and (length - 504) // 4 == frames)
sys.exit(0 if ok else 1)
PY
echo "standalone_sample_edit: passed"
