#!/usr/bin/env bash
# The sample editor of the running standalone, end to end with real input in its window, on a
# private JACK server with the dummy driver (the standalone starts its services once it has an audio
# device). A real recording from a Debian package is dragged from another program onto pad A1 (the
# X11 drag-and-drop route of standalone_drop.sh), imported, and the pad is selected with a click.
# Checked, in this order:
#   - a screenshot shows the waveform in the inside colour and the S and E tags; a click on each of
#     the five tabs shows its page (each page looks different, the FILES page is black);
#   - the E tag dragged to the left with 122 moves of one pixel: only every fifth drag event acts,
#     so End moves back by 120 pixels' worth of frames;
#   - End typed into the Info page's pencil dialog (24000 frames);
#   - "Set START here" from the waveform's context menu (right click, the item picked with the
#     arrow keys) puts Start at the pixel's frame;
#   - "Edit Chop" switched on under the waveform and "Add Chop" picked twice from the menu (on an
#     empty list the first one makes the 0 marker, the second adds the pixel's frame);
#   - "Truncate" opens its confirmation over the dimmed editor; once confirmed the sample file holds
#     just the region Start .. End (its header read with Python, its data compared byte for byte
#     with that region of the file before);
#   - the space bar then plays pad A1 through the standalone's own output on the JACK device (the
#     local pads' JACK client, recorded with jack_rec, its peak read by sox).
# After each edit the record's save countdown (five ticks of its 100 ms timer) writes PADCONF.BIN;
# pad A1's start, end and chop words are read there with the reference reader
# (tests/support/padconf_reference.py), polled until they show the edit or a time-out passes.
# The Info page's texts ("Channel", "Length(smpl)") are not read: the standalone has no route that
# lists its components' texts, and glyphs are not compared.
# The screenshots stay in the output folder for a look.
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
    echo "standalone_sample_edit: $recording missing (scripts/setup.sh --tests installs sonic-pi-samples)" >&2
    exit 1
fi
mkdir -p "$out"
home=$(mktemp -d)
# Every program the script starts (the tools as well as the application) uses this home, never the
# home the tests were started from.
export HOME="$home"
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

project="$home/MIRRA User/QUORIN/MIRRA-VEX9_LOCAL/PROJECT_01"
smp="$project/SMPL/BANK1-01.SMP"
padconf="$project/PADCONF.BIN"
support="$(cd "$(dirname "$0")/../support" && pwd)"

# Polls PADCONF.BIN, read with the reference reader, until pad A1's words satisfy the Python
# condition $1 over de, s, e (data end, start and end: byte offsets in the sample file), chops (its
# 16 markers, frames) and size (the sample file's), for up to $2 seconds; $3 says what is waited
# for. Sets words to the last read: data end, start, end and the markers.
wait_pad_a1() {
    local cond="$1" what="$3" deadline=$((SECONDS + $2))
    while :; do
        if words=$(python3 - "$support" "$padconf" "$smp" "$cond" <<'PY'
import os, sys
sys.path.insert(0, sys.argv[1])
import padconf_reference
try:
    rec = padconf_reference.read(open(sys.argv[2], 'rb').read())
except Exception:  # missing, or being replaced
    sys.exit(1)
p = rec["pads"][0]
de, s, e, chops = p[0], p[1], p[2], rec["tables"][0][:16]
size = os.path.getsize(sys.argv[3]) if os.path.exists(sys.argv[3]) else -1
print(de, s, e, *chops)
sys.exit(0 if eval(sys.argv[4]) else 1)
PY
        ); then
            echo "standalone_sample_edit: PADCONF.BIN pad A1 $what (at $SECONDS s): data end, start, end, chops: $words"
            return 0
        fi
        [ $SECONDS -ge $deadline ] && break
        sleep 0.3
    done
    echo "standalone_sample_edit: FAILED: PADCONF.BIN pad A1 $what (wanted $cond; last read: ${words:-none})" >&2
    return 1
}

# The imported sample: the file exists and PADCONF.BIN holds the pad with a data end equal to the
# file's size (the import and its save are over).
for _ in $(seq 1 150); do
    [ -s "$smp" ] && break
    sleep 0.2
done
[ -s "$smp" ] || { echo "standalone_sample_edit: no sample file after the drop" >&2; find "$home" >&2; cat "$home/app.log" "$home/source.log" >&2; import -window root "$out/failed_drop.png"; exit 1; }
wait_pad_a1 "de > 512 and de == size" 60 "after the import" || exit 1
read -r _ s0 e0 _ <<< "$words"
cp "$smp" "$home/before.smp"
# Frames of the sample (16-bit stereo: 4 bytes a frame behind the 512-byte header) and the
# waveform's zoom after fit: the smallest power of two b with frames < (441 + 1) x b for the
# 441-pixel item. The view starts at frame 0 (the whole sample is in view).
total=$(((e0 - s0) / 4))
F=1
while [ $F -lt 65536 ] && [ $total -ge $((442 * F)) ]; do F=$((F * 2)); done
echo "standalone_sample_edit: $total frames, $F frames a pixel"
[ "$s0" = 512 ] && [ $((total * F)) -gt 0 ] && [ $total -lt $((412 * F)) ] || {
    echo "standalone_sample_edit: FAILED: unexpected sample ($total frames from byte $s0)" >&2; exit 1; }

shoot() {
    import -window root "$1" || exit 1
    convert "$1" -depth 8 "rgb:${1%.png}.rgb" || exit 1
}

# ---- pad A1 selected with a click; the waveform of pad A1 ----
# The click is repeated now and then in case the first one met the import's result pop-up.
shot="$out/sample_edit_wave.png"
ok=0
for try in $(seq 0 39); do
    if [ $((try % 8)) = 0 ]; then
        xdotool mousemove "$ax" "$ay" click 1
        sleep 1
    fi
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
# The MD5 of the page area (editor x 455 .. 690, y 12 .. 344) of the screenshot $1 (.rgb).
page_digest() {
    python3 - "$1" "$(identify -format '%w' "${1%.rgb}.png")" "$ex" "$ey" <<'PY'
import hashlib, sys
data, w, ex, ey = open(sys.argv[1], 'rb').read(), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rows = [data[((y * w) + ex + 455) * 3:((y * w) + ex + 455 + 236) * 3] for y in range(ey + 12, ey + 345)]
print(hashlib.md5(b"".join(rows)).hexdigest())
PY
}
previous=""
names=(info prms tsps ahr files)
for i in 0 1 2 3 4; do
    # Tab i of the five along the bottom of the tabs (editor x 453, width 241, bar at y ~365).
    tx=$((ex + 453 + 241 * (2 * i + 1) / 10))
    ty=$((ey + 365))
    xdotool mousemove "$tx" "$ty" click 1
    # Waits for the page to differ from the one before (Info is the first page shown).
    for _ in $(seq 1 40); do
        sleep 0.3
        shoot "$out/sample_edit_${names[$i]}.png"
        page=$(page_digest "$out/sample_edit_${names[$i]}.rgb")
        [ $i = 0 ] || [ "$page" != "$previous" ] && break
    done
    previous=$page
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

# ---- helpers for the steps below ----
# The item's top left on the screen: the waveform item sits at editor (6, 10), 441 x 370.
ix=$((ex + 6))
iy=$((ey + 10))
# Shoots $1 until at least $7 pixels of the editor area ($3, $4) .. ($5, $6) differ from the
# screenshot $2 (.png), for up to 60 seconds.
wait_change() {
    local shot="$1" ref="$2" x0="$3" y0="$4" x1="$5" y1="$6" least="$7" deadline=$((SECONDS + 60))
    while :; do
        shoot "$shot"
        python3 - "${ref%.png}.rgb" "${shot%.png}.rgb" "$(identify -format '%w' "$shot")" "$ex" "$ey" \
            "$x0" "$y0" "$x1" "$y1" "$least" <<'PY' && return 0
import sys
a, b = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()
w, ex, ey, x0, y0, x1, y1, least = (int(v) for v in sys.argv[3:])
n = sum(1 for y in range(ey + y0, ey + y1) for x in range(ex + x0, ex + x1)
        if a[(y * w + x) * 3:(y * w + x) * 3 + 3] != b[(y * w + x) * 3:(y * w + x) * 3 + 3])
sys.exit(0 if n >= least else 1)
PY
        [ $SECONDS -ge $deadline ] && break
        sleep 0.3
    done
    echo "standalone_sample_edit: FAILED: nothing changed on the screen ($shot)" >&2
    exit 1
}
# A right click at item point ($1, $2) opens the waveform's context menu (to the right of and below
# the pointer); once it shows (screenshot $4), the arrow key goes down $3 times to its item and
# Return picks it.
menu_pick() {
    local x="$1" y="$2" n="$3" shot="$4"
    shoot "$out/sample_edit_before_menu.png"
    xdotool mousemove $((ix + x)) $((iy + y)) click 3
    wait_change "$shot" "$out/sample_edit_before_menu.png" $((6 + x + 4)) $((10 + y + 4)) $((6 + x + 60)) $((10 + y + 40)) 400
    for _ in $(seq 1 "$n"); do
        xdotool key Down
        sleep 0.1
    done
    xdotool key Return
}

# ---- the E tag dragged to the left: pressed 10 pixels inside the tag (its zone is the 30 columns
# left of End's column, below y 30), then 122 moves of one pixel. Only every fifth drag event
# acts, each with the distance since the last one that acted: the drag counter starts at 0 in this
# process, so events 5, 10, .., 120 act and End moves back by 120 pixels, F frames each ----
endcol=$((total / F))
moves=122
drag_steps=(mousemove $((ix + endcol - 10)) $((iy + 45)) sleep 0.2 mousedown 1 sleep 0.2)
for k in $(seq 1 $moves); do
    drag_steps+=(mousemove $((ix + endcol - 10 - k)) $((iy + 45)) sleep 0.01)
done
xdotool "${drag_steps[@]}" sleep 0.2 mouseup 1
want_end=$((e0 - 120 * F * 4))
wait_pad_a1 "s == $s0 and e == $want_end" 60 "after the E tag's drag" || exit 1
shoot "$out/sample_edit_drag.png"

# ---- End typed into the pencil's dialog on the Info page: 24000 frames (the page sits at editor
# (454, 11), 239 wide; the End pencil at (w - 24, 96), 24 x 24; the dialog at (125, 325)) ----
frames=24000
xdotool mousemove $((ex + 453 + 241 / 10)) $((ey + 365)) click 1
for _ in $(seq 1 40); do
    sleep 0.3
    shoot "$out/sample_edit_info_again.png"
    [ "$(page_digest "$out/sample_edit_info_again.rgb")" != "$previous" ] && break
done
xdotool mousemove $((ex + 454 + 239 - 12)) $((ey + 11 + 108)) click 1
wait_change "$out/sample_edit_end_dialog.png" "$out/sample_edit_info_again.png" 130 330 570 470 2000
# A moment for the dialog's text field to take the keyboard focus.
sleep 0.5
xdotool type --delay 50 "$frames"
xdotool key Return
wait_pad_a1 "s == $s0 and e == $s0 + $frames * 4" 60 "after End was typed" || exit 1
shoot "$out/sample_edit_end.png"

# ---- "Set START here" from the context menu of a right click at item (40, 20), clear of the
# tags' zones: the second item, after the link switch. Start becomes 40 x F ----
first=40
menu_pick $first 20 2 "$out/sample_edit_menu.png"
wait_pad_a1 "s == $s0 + $first * $F * 4 and e == $s0 + $frames * 4" 60 "after Set START here" || exit 1
shoot "$out/sample_edit_start.png"

# ---- "Edit Chop" (editor x 6, y 382, 86 x 16) switched on, then "Add Chop" (the first item of the
# menu in chop mode) at item x 60 and at x 80. The import leaves the chop list empty: the first
# "Add Chop" puts the 0 marker, the second the pixel's frame ----
python3 - "$words" <<'PY' || { echo "standalone_sample_edit: FAILED: pad A1 has chop markers before Add Chop" >&2; exit 1; }
import sys
sys.exit(0 if sys.argv[1].split()[3:] == ["-1"] * 16 else 1)
PY
xdotool mousemove $((ex + 6 + 43)) $((ey + 382 + 8)) click 1
wait_change "$out/sample_edit_chop_on.png" "$out/sample_edit_start.png" 6 382 92 398 5
menu_pick 60 20 1 "$out/sample_edit_chop_menu.png"
wait_pad_a1 "chops == [0] + [-1] * 15" 60 "after the first Add Chop" || exit 1
chop=80
shoot "$out/sample_edit_chop_first.png"
menu_pick $chop 20 1 "$out/sample_edit_chop_menu2.png"
wait_pad_a1 "chops == [0, $chop * $F] + [-1] * 14 and s == $s0 + $first * $F * 4" 60 "after the second Add Chop" || exit 1
shoot "$out/sample_edit_chops.png"

# ---- "Truncate" under the waveform (editor x 182, y 382, 86 x 16) opens its confirmation over the
# dimmed editor, the dialog at (125, 325) 450 x 150 ----
before="$out/sample_edit_chops"
xdotool mousemove $((ex + 182 + 43)) $((ey + 382 + 8)) click 1
wait_change "$out/sample_edit_truncate.png" "$before.png" 130 330 570 470 2000
sleep 0.5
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

# ---- OK (dialog x 450 - 65, y 150 - 25, 60 x 20): the sample file keeps frames Start .. End of
# its two channels behind the 512-byte header ----
xdotool mousemove $((ex + 125 + 450 - 65 + 30)) $((ey + 325 + 150 - 25 + 10)) click 1
kept=$((frames - first * F))
want=$((512 + kept * 2 * 2))
size=0
deadline=$((SECONDS + 60))
while [ $SECONDS -lt $deadline ]; do
    size=$(stat -c %s "$smp")
    [ "$size" = "$want" ] && break
    sleep 0.2
done
shoot "$out/sample_edit_truncated.png"
echo "standalone_sample_edit: BANK1-01.SMP after Truncate: $size bytes (want $want)"
[ "$size" = "$want" ] || { echo "standalone_sample_edit: FAILED: the sample was not truncated to the region" >&2; exit 1; }
# The header read with Python: "KXWV", the length after the first 8 bytes, 48000 Hz, 2 channels,
# 16 bits, and the MD5 of those fields stored at 32; the data is the region's bytes of the file
# before.
python3 - "$smp" "$home/before.smp" "$kept" $((first * F)) <<'PY' || exit 1
import hashlib, struct, sys
b = open(sys.argv[1], 'rb').read()
old = open(sys.argv[2], 'rb').read()
kept, start = int(sys.argv[3]), int(sys.argv[4])
magic, length, rate, channels, bits = b[:4], *struct.unpack('>IIII', b[4:20])
print("standalone_sample_edit: header", magic, length, rate, channels, bits)
ok = (magic == b"KXWV" and length + 8 == len(b) and rate == 48000 and channels == 2 and bits == 16
      and hashlib.md5(b[4:20]).digest() == b[32:48] and (length - 504) // 4 == kept)
region = old[512 + start * 4:512 + (start + kept) * 4]
same = b[512:] == region and any(region)
print("standalone_sample_edit: the data is frames", start, "..", start + kept, "of the sample before:", same)
sys.exit(0 if ok and same else 1)
PY
# PADCONF.BIN after the truncation and the record's save: the pad starts at the data, ends (and its
# data ends) after the kept frames, and the chop marker moved back by the cut (the 0 marker fell
# before the new start and a new one is put at 0).
wait_pad_a1 "s == 512 and e == $want and de == $want and chops == [0, ($chop - $first) * $F] + [-1] * 14" 60 \
    "after Truncate" || exit 1

# ---- the space bar plays pad A1 (now the truncated region) through the standalone's own output on
# the JACK device: the local pads open an output of their own, a second JACK client of the program
# with outputs only (the first is the shell's, with inputs and outputs). Pad A1 is clicked for the
# keyboard focus; once jack_rec records that client's first output (its input connected to it), the
# space bar is pressed and held as a user holds it: pad A1 is gated (as an import makes it), so its
# preview sounds while the key is down, here 0.5 s: its whole region (0.29 s), and less than the X
# server waits before it repeats a key. (A key pressed and released at once, as xdotool's "key"
# sends it, stops the preview as it starts: it sounds only in the one fading block its stop
# renders, and on a loaded machine that block came before the preview's first frames were read:
# silent.) ----
ports=$(jack_lsp 2> /dev/null | grep '^MIRRA-VEX9[^:]*:')
out_port=""
for client in $(echo "$ports" | cut -d: -f1 | sort -u); do
    if echo "$ports" | grep -qx "$client:out_1" && ! echo "$ports" | grep -qx "$client:in_1"; then
        out_port="$client:out_1"
    fi
done
[ -n "$out_port" ] || { echo "standalone_sample_edit: FAILED: no output of the local pads among $ports" >&2; exit 1; }
xdotool mousemove "$ax" "$ay" click 1
sleep 1
jack_rec -f "$home/preview.wav" -d 3 "$out_port" > "$home/rec.log" 2>&1 &
rec=$!
for _ in $(seq 1 100); do
    jack_lsp -c "$out_port" 2> /dev/null | grep -q '^ ' && break
    sleep 0.05
done
jack_lsp -c "$out_port" 2> /dev/null | grep -q '^ ' ||
    { echo "standalone_sample_edit: FAILED: jack_rec does not record $out_port" >&2; cat "$home/rec.log" >&2; exit 1; }
xdotool keydown space sleep 0.5 keyup space
wait $rec || { echo "standalone_sample_edit: FAILED: jack_rec" >&2; cat "$home/rec.log" >&2; exit 1; }
peak=$(sox "$home/preview.wav" -n stat 2>&1 | awk '/^Maximum amplitude/ { print $3 }')
echo "standalone_sample_edit: the space bar's preview on $out_port: peak $peak"
awk -v p="$peak" 'BEGIN { exit ! (p > 0.005) }' ||
    { echo "standalone_sample_edit: FAILED: the preview did not sound on the program's output" >&2; exit 1; }
echo "standalone_sample_edit: passed"
