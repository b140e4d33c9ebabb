# Shared steps of the standalone's window scripts (sourced, not run).

# Waits for the window of the standalone with process id $1 and sets wid, and ex/ey (the editor's
# top left: the 700 x 800 editor fills the bottom of the window) and ax/ay (pad A1's centre, at
# (22, 458) in the editor). $2 names the calling script in messages; $3 is the program's log.
find_standalone_window() {
    local pid="$1" name="$2" log="$3"
    wid=""
    for _ in $(seq 1 150); do
        wid=$(xdotool search --pid "$pid" --name '^MIRRA-VEX9$' 2>/dev/null | head -n 1)
        [ -n "$wid" ] && break
        sleep 0.2
    done
    [ -n "$wid" ] || { echo "$name: no window" >&2; cat "$log" >&2; exit 1; }
    # The window is mapped before it has its final size and place (slowly on a busy machine): wait
    # until it holds the editor and two looks half a second apart agree.
    local geometry="" last="" deadline=$((SECONDS + 60))
    while [ $SECONDS -lt $deadline ]; do
        sleep 0.5
        geometry=$(xdotool getwindowgeometry --shell "$wid" 2>/dev/null)
        eval "$geometry"
        [ "${WIDTH:-0}" -ge 700 ] && [ "${HEIGHT:-0}" -ge 800 ] && [ "$geometry" = "$last" ] && break
        last="$geometry"
    done
    [ "${WIDTH:-0}" -ge 700 ] && [ "${HEIGHT:-0}" -ge 800 ] ||
        { echo "$name: the window is ${WIDTH:-?} x ${HEIGHT:-?}, too small for the editor" >&2; exit 1; }
    sleep 1
    ex=$((X + (WIDTH - 700) / 2))
    ey=$((Y + HEIGHT - 800))
    ax=$((ex + 22))
    ay=$((ey + 458))
}

# Runs the command $2... ten times a second, up to $1 times, until it prints something; prints that.
poll_output() {
    local tries="$1" out=""
    shift
    for _ in $(seq 1 "$tries"); do
        out=$("$@" 2>/dev/null)
        [ -n "$out" ] && { echo "$out"; return 0; }
        sleep 0.1
    done
    return 1
}

# Polls the file $1 for a line matching $2, ten times a second, for up to $3 tenths of a second.
wait_for_line() {
    for _ in $(seq 1 "$3"); do
        grep -q "$2" "$1" && return 0
        sleep 0.1
    done
    grep -q "$2" "$1"
}

# Drags the file $2 from another program (the drop source $1, whose window sits at the screen's
# corner) onto the screen point ($3, $4) through the X11 drag-and-drop protocol: xdotool presses the
# button on the source, moves the pointer in steps (so the target sees enter and position
# messages) and releases it there. A source that starts its drag only once the pointer moves with
# the button held (GTK's) gets two small moves on its window first. Sets spid; the source's log is
# $home/source.log.
drag_file_from_source() {
    local source_app="$1" file="$2" tx="$3" ty="$4" name="$5"
    local sx=5 sy=5
    "$source_app" "$sx" "$sy" "$file" > "$home/source.log" 2>&1 &
    spid=$!
    wait_for_line "$home/source.log" ready 100
    sleep 0.5
    xdotool mousemove $((sx + 30)) $((sy + 30))
    sleep 0.3
    xdotool mousedown 1
    if ! wait_for_line "$home/source.log" "drag started" 10; then
        xdotool mousemove $((sx + 40)) $((sy + 40))
        sleep 0.1
        xdotool mousemove $((sx + 50)) $((sy + 50))
    fi
    wait_for_line "$home/source.log" "drag started" 50 || { echo "$name: the drag did not start" >&2; cat "$home/source.log" >&2; exit 1; }
    for i in 1 2 3 4 5 6 7 8; do
        xdotool mousemove $((sx + 30 + (tx - sx - 30) * i / 8)) $((sy + 30 + (ty - sy - 30) * i / 8))
        sleep 0.15
    done
    xdotool mousemove $((tx + 1)) "$ty"
    sleep 0.5
    xdotool mouseup 1
    wait_for_line "$home/source.log" "drag ended" 50
}

# Writes eight pad files (A1..A8) into project 1 under the home folder $1: device sample files
# (the 512-byte header with its MD5, then big-endian 16-bit mono at 48000 Hz) of half a second of
# a tone each.
make_eight_pad_project() {
    python3 - "$1/MIRRA User/QUORIN/MIRRA-VEX9_LOCAL/PROJECT_01/SMPL" <<'PY'
import hashlib, math, os, struct, sys
folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
for pad in range(1, 9):
    data = b"".join(struct.pack(">h", int(8000 * math.sin(2 * math.pi * 110 * pad * i / 48000))) for i in range(24000))
    fields = struct.pack(">IIII", len(data) + 504, 48000, 1, 16)
    header = b"KXWV" + fields + bytes(12) + hashlib.md5(fields).digest() + bytes(464)
    with open(os.path.join(folder, "BANK1-%02d.SMP" % pad), "wb") as f:
        f.write(header + data)
PY
}

# Starts openbox on the current display and waits until it manages the screen; sets wm (its pid).
start_window_manager() {
    openbox > "$1/openbox.log" 2>&1 &
    wm=$!
    for _ in $(seq 1 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.1
    done
    return 1
}

# Clicks once on the close button of the window whose geometry X, Y, WIDTH are set (at scale 1.0):
# the framework's title bar (26 pixels, inside a 1-pixel border) ends in the close button, a square
# of 23 pixels whose right edge is 5 pixels from the title bar's.
click_close_button() {
    xdotool mousemove $((X + WIDTH - 1 - 5 - 11)) $((Y + 1 + 13)) click 1
}
