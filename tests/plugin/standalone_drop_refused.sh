#!/usr/bin/env bash
# A refused file drop does not stop the window from taking the next one. The standalone runs under a
# window manager (openbox) and files are dragged onto its pads from other programs through the X11
# drag-and-drop protocol, each pad first given a file of a kind it does not take and then a WAV:
#   pad A1 from a GTK drag source (gtk_drop_source, as a desktop file manager drags): "x.m4a", then
#   "tone.wav";
#   pad A2 from the framework's own drag source (drop_source): "a.wave", then "tone.wav".
# After each refused drop the pad has no sample file and the window shows why (a screenshot of the
# message is kept); after each WAV the sample task imports it into the pad's sample file.
# Usage: standalone_drop_refused.sh <application> <gtk_drop_source> <drop_source> <screenshot folder>
set -u
. "$(dirname "$0")/standalone_window.sh"
app="$1"
gtk_source="$2"
framework_source="$3"
shots="$4"
name=standalone_drop_refused
if [ -z "${DISPLAY:-}" ]; then
    echo "$name: no display (run the tests through scripts/test.sh, which uses Xvfb)" >&2
    exit 1
fi
home=$(mktemp -d)
# Every program the script starts (the tools as well as the application) uses this home, never the
# home the tests were started from.
export HOME="$home"
pid=""
spid=""
wm=""
trap 'kill -KILL $pid $spid 2>/dev/null; [ -n "$wm" ] && kill -TERM "$wm" 2>/dev/null; wait 2>/dev/null; rm -rf "$home"' EXIT
mkdir -p "$shots"
sox -n -r 44100 -b 16 -c 1 "$home/tone.wav" synth 0.5 sine 440 || exit 1
# Files the pads do not take (by their names; the content is a WAV's).
cp "$home/tone.wav" "$home/x.m4a"
cp "$home/tone.wav" "$home/a.wave"
start_window_manager "$home" || { echo "$name: openbox did not start" >&2; exit 1; }

HOME="$home" "$app" > "$home/app.log" 2>&1 &
pid=$!
find_standalone_window "$pid" "$name" "$home/app.log"
smpl="$home/MIRRA User/QUORIN/MIRRA-VEX9_LOCAL/PROJECT_01/SMPL"

# Drags $2 from the source $1 onto the pad whose centre is ($3, $4) and whose sample file is $5:
# first the refused file $2, then tone.wav, which must land.
refused_then_taken() {
    local source_app="$1" refused="$2" px="$3" py="$4" smp="$5" label="$6"
    drag_file_from_source "$source_app" "$home/$refused" "$px" "$py" "$name" ||
        { echo "$name: FAILED: the drag of $refused did not end" >&2; cat "$home/source.log" >&2; exit 1; }
    wait "$spid" 2>/dev/null
    sleep 0.5
    import -window root "$shots/refused_$label.png" || exit 1
    if [ -e "$smp" ]; then
        echo "$name: FAILED: the pad took $refused" >&2
        exit 1
    fi
    echo "$name: $label: $refused refused (the message: $shots/refused_$label.png)"
    # The WAV follows as a user would drag it next: onto the pad under the message, or onto the pad
    # once the message has closed by itself.
    drag_file_from_source "$source_app" "$home/tone.wav" "$px" "$py" "$name" ||
        { echo "$name: FAILED: the drag of tone.wav did not end" >&2; cat "$home/source.log" >&2; exit 1; }
    wait "$spid" 2>/dev/null
    for _ in $(seq 1 300); do
        [ -s "$smp" ] && break
        sleep 0.1
    done
    import -window root "$shots/taken_$label.png" || exit 1
    if [ ! -s "$smp" ]; then
        echo "$name: FAILED: after the refused $refused, the pad took no tone.wav ($label)" >&2
        grep -v -i jack "$home/app.log" | tail -n 20 >&2
        exit 1
    fi
    echo "$name: $label: tone.wav taken after the refusal: $(stat -c %s "$smp") bytes in $smp"
    # Until the import's progress window and result have gone.
    sleep 3
}

refused_then_taken "$gtk_source" x.m4a "$ax" "$ay" "$smpl/BANK1-01.SMP" gtk_A1
# Pad A2: the next tile of the 30-pixel grid with its 2-pixel gap.
refused_then_taken "$framework_source" a.wave $((ax + 32)) "$ay" "$smpl/BANK1-02.SMP" framework_A2
kill -TERM "$pid"
wait "$pid" 2>/dev/null
pid=""
exit 0
