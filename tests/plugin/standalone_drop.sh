#!/usr/bin/env bash
# A file drag from another program onto pad A1 of the running standalone, through the X11
# drag-and-drop protocol at both ends: drop_source starts the drag with the framework's own source
# code when xdotool presses the button on it; xdotool then moves the pointer onto the pad and
# releases it. The pad takes the file and the sample task imports it into pad A1's sample file; the
# screenshot shows the window after the import.
# Usage: standalone_drop.sh <application> <drop_source> <screenshot.png>
set -u
. "$(dirname "$0")/standalone_window.sh"
app="$1"
source_app="$2"
shot="$3"
if [ -z "${DISPLAY:-}" ]; then
    echo "standalone_drop: no display (run the tests through scripts/test.sh, which uses Xvfb)" >&2
    exit 1
fi
home=$(mktemp -d)
# Every program the script starts (the tools as well as the application) uses this home, never the
# home the tests were started from.
export HOME="$home"
pid=""
spid=""
trap 'kill -KILL $pid $spid 2>/dev/null; rm -rf "$home"' EXIT
sox -n -r 44100 -b 16 -c 1 "$home/tone.wav" synth 0.5 sine 440 || exit 1

HOME="$home" "$app" > "$home/app.log" 2>&1 &
pid=$!
find_standalone_window "$pid" standalone_drop "$home/app.log"
echo "standalone_drop: window ${WIDTH}x${HEIGHT} at $X,$Y; pad A1 at $ax,$ay"

drag_file_from_source "$source_app" "$home/tone.wav" "$ax" "$ay" standalone_drop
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
