#!/usr/bin/env bash
# A file drag from another program onto pad A1 of the running standalone, through the X11
# drag-and-drop protocol at both ends: drop_source starts the drag with the framework's own source
# code when xdotool presses the button on it; xdotool then moves the pointer onto the pad and
# releases it. The pad takes the file and the sample task imports it into pad A1's sample file; the
# screenshot shows the window after the import.
# Usage: standalone_drop.sh <application> <drop_source> <screenshot.png>
set -u
app="$1"
source_app="$2"
shot="$3"
if [ -z "${DISPLAY:-}" ]; then
    echo "standalone_drop: no display (run the tests through scripts/test.sh, which uses Xvfb)" >&2
    exit 1
fi
home=$(mktemp -d)
pid=""
spid=""
trap 'kill -KILL $pid $spid 2>/dev/null; rm -rf "$home"' EXIT
sox -n -r 44100 -b 16 -c 1 "$home/tone.wav" synth 0.5 sine 440 || exit 1

HOME="$home" "$app" > "$home/app.log" 2>&1 &
pid=$!
wid=""
for _ in $(seq 1 150); do
    wid=$(xdotool search --pid "$pid" --name '^MIRRA-VEX9$' 2>/dev/null | head -n 1)
    [ -n "$wid" ] && break
    sleep 0.2
done
[ -n "$wid" ] || { echo "standalone_drop: no window" >&2; cat "$home/app.log" >&2; exit 1; }
sleep 1.5
# The editor (700 x 800) fills the bottom of the window; pad A1's centre is at (22, 458) in it (the tabs of the project panel start 40 px down).
eval "$(xdotool getwindowgeometry --shell "$wid")"
ex=$((X + (WIDTH - 700) / 2))
ey=$((Y + HEIGHT - 800))
ax=$((ex + 22))
ay=$((ey + 458))
echo "standalone_drop: window ${WIDTH}x${HEIGHT} at $X,$Y; pad A1 at $ax,$ay"

# The source window sits left of the standalone's window, or at the screen's corner.
sx=5
sy=5
"$source_app" "$sx" "$sy" "$home/tone.wav" > "$home/source.log" 2>&1 &
spid=$!
for _ in $(seq 1 100); do
    grep -q ready "$home/source.log" && break
    sleep 0.1
done
sleep 0.5
xdotool mousemove $((sx + 30)) $((sy + 30))
sleep 0.3
xdotool mousedown 1
for _ in $(seq 1 50); do
    grep -q "drag started" "$home/source.log" && break
    sleep 0.1
done
grep -q "drag started" "$home/source.log" || { echo "standalone_drop: the drag did not start" >&2; cat "$home/source.log" >&2; exit 1; }
# Steps towards the pad, so the target sees enter and position messages.
for i in 1 2 3 4 5 6 7 8; do
    xdotool mousemove $((sx + 30 + (ax - sx - 30) * i / 8)) $((sy + 30 + (ay - sy - 30) * i / 8))
    sleep 0.15
done
xdotool mousemove $((ax + 1)) "$ay"
sleep 0.5
xdotool mouseup 1
for _ in $(seq 1 50); do
    grep -q "drag ended" "$home/source.log" && break
    sleep 0.1
done
cat "$home/source.log"
# The standalone's start-up step runs without a sound card, so the sample task imports the file:
# the pad's sample file appears in the local project (the progress window may already be gone).
smp="$home/MIRRA User/QUORIN/MIRRA-VEX9_LOCAL/PROJECT_01/SMPL/BANK1-01.SMP"
for _ in $(seq 1 300); do
    [ -s "$smp" ] && break
    sleep 0.1
done
import -window root "$shot" || exit 1
if [ ! -s "$smp" ]; then
    echo "standalone_drop: FAILED: pad A1 got no sample file after the drop" >&2
    find "$home/MIRRA User" -maxdepth 5 >&2
    exit 1
fi
# The device sample file: 16-bit big-endian PCM at 48000 Hz; 0.5 s of the 44.1 kHz tone.
echo "standalone_drop: the pad took the file: $(stat -c %s "$smp") bytes in $smp"
exit 0
