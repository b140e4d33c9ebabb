#!/usr/bin/env bash
# The interface scale kept in settings.xml across restarts of the standalone application, each on a
# virtual display of its own size: a stored choice holds when the scaled 830-pixel interface fits the
# display's height (1.5 on a 1200-pixel display: 1.2247 x 830 = 1016), and gives way to the
# automatic choice when it does not (2.0 on 1080 pixels: 1.4142 x 830 = 1174); the automatic
# choice itself on a 768-pixel display is 0.75. Each run's window is
# measured (700 pixels wide at scale 1.0) and must lie wholly on the display (its top at or below the
# display's top, its bottom at or above the display's bottom: 2.0 on 1200 pixels is 1171 tall with
# its title bar, nothing above the editor), and its settings.xml is read back with xmllint after the
# ordinary shut-down on SIGTERM.
# Usage: standalone_scale.sh APP
set -u
app="$1"
name=standalone_scale

if [ "${2:-}" = "--run" ]; then
    # One run on the display that xvfb-run made: prints the window's width, top and height.
    home="$3"
    HOME="$home" "$app" > "$home/out.log" 2>&1 &
    pid=$!
    wid=""
    for _ in $(seq 1 300); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            echo "$name: the application ended early with status $?" >&2
            cat "$home/out.log" >&2
            exit 1
        fi
        wid=$(xdotool search --pid "$pid" --name '^MIRRA-VEX9$' 2>/dev/null | head -n 1)
        [ -n "$wid" ] && break
        sleep 0.2
    done
    [ -n "$wid" ] || { echo "$name: no window" >&2; kill -KILL "$pid"; exit 1; }
    # The window takes its final size after it is mapped: two looks half a second apart agree, on
    # a window that holds the editor. The framework maps the window first at its smallest size, an
    # empty 128 x 128 square, and sizes it for its content after that; a busy machine can hold the
    # program between the two for over a second (a run measured that square as the window). The
    # editor (700 x 800 and the title bar, at any scale) makes the window taller than wide.
    last="" geometry=""
    for _ in $(seq 1 60); do
        sleep 0.5
        geometry=$(xdotool getwindowgeometry --shell "$wid" 2>/dev/null)
        if [ -z "$geometry" ]; then
            # The window first found may be replaced while the application starts (on a slow
            # machine the search can see the first one): look for the window again.
            wid=$(xdotool search --pid "$pid" --name '^MIRRA-VEX9$' 2>/dev/null | tail -n 1)
            continue
        fi
        eval "$geometry"
        [ "${HEIGHT:-0}" -gt "${WIDTH:-0}" ] && [ "$geometry" = "$last" ] && break
        last="$geometry"
    done
    echo "width ${WIDTH:-0}"
    echo "top ${Y:-0}"
    echo "height ${HEIGHT:-0}"
    kill -TERM "$pid"
    for _ in $(seq 1 300); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            exit $?
        fi
        sleep 0.1
    done
    echo "$name: still running 30 s after SIGTERM" >&2
    kill -KILL "$pid"
    exit 1
fi

command -v xvfb-run > /dev/null && command -v xdotool > /dev/null && command -v xmllint > /dev/null ||
    { echo "$name: xvfb-run, xdotool or xmllint missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Every program the script starts uses a home inside the work folder, never the home the tests were
# started from (each run of the application gets its own below).
mkdir -p "$work/home"
export HOME="$work/home"
failed=0

# One case: display size, the choice stored before the first start, the choice expected in
# settings.xml after each of two runs, and the expected window width (700 x the linear factor, with
# the window's border of 2 pixels at scale 1.0).
check() {
    local screen="$1" stored="$2" expected="$3" width="$4"
    local home="$work/$screen-$stored"
    mkdir -p "$home/MIRRA User"
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<scheme>\n  <scale_factor user="%s"/>\n</scheme>\n' "$stored" \
        > "$home/MIRRA User/settings.xml"
    for run in 1 2; do
        out=$(xvfb-run -a -s "-screen 0 ${screen}x24" "$0" "$app" --run "$home" 2>&1)
        rc=$?
        measured=$(echo "$out" | sed -n 's/^width //p')
        top=$(echo "$out" | sed -n 's/^top //p')
        height=$(echo "$out" | sed -n 's/^height //p')
        saved=$(xmllint --xpath 'string(/scheme/scale_factor/@user)' "$home/MIRRA User/settings.xml" 2>/dev/null)
        echo "$name: $screen, stored $stored, run $run: window $measured x ${height:-?} at top ${top:-?}, settings.xml scale_factor $saved"
        if [ "$rc" -ne 0 ]; then
            echo "$name: the run ended with status $rc: $out" >&2
            failed=1
        fi
        if [ "$saved" != "$expected" ]; then
            echo "$name: $screen, stored $stored: settings.xml holds $saved after run $run, expected $expected" >&2
            failed=1
        fi
        if [ -z "$measured" ] || [ $((measured - width)) -gt 3 ] || [ $((width - measured)) -gt 3 ]; then
            echo "$name: $screen, stored $stored: window ${measured:-?} wide in run $run, expected $width" >&2
            failed=1
        fi
        if [ -z "$top" ] || [ -z "$height" ] || [ "$top" -lt 0 ] || [ $((top + height)) -gt "${screen#*x}" ]; then
            echo "$name: $screen, stored $stored: window rows ${top:-?} to $((${top:-0} + ${height:-0})) in run $run, off the display's ${screen#*x}" >&2
            failed=1
        fi
    done
}

check 1600x1200 5 5 993 # 2.0: 700 x 1.4142 and the scaled border; 1171 tall
check 1600x1200 4 4 859 # 1.5: 700 x 1.2247 and the scaled border
check 1600x1200 2 2 607 # 0.75: 700 x 0.8660 and the scaled border
check 1920x1080 5 3 702 # 2.0 does not fit 1080 pixels: the automatic 1.0
check 1024x768 0 2 608  # automatic: 1.0 does not fit 768 pixels, 0.75 does (717 tall)
exit $failed
