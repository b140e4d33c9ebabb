#!/usr/bin/env bash
# A sweep of first clicks on the standalone window's close button (a measurement, not a ctest test:
# it counts how often a race is met, which no single run can force). Each run starts the standalone
# on a display of its own (Xvfb) with a window manager (openbox), on a project with eight pad files,
# waits for the start-up step (the sample task's thread), then waits a delay that grows evenly from
# 0.5 s in the first run to 2 s in the last, clicks the close button once with xdotool and expects
# the program to end with status 0 within 30 s. A program still running then is counted as a missed
# click (a screenshot of it is kept in the output folder) and stopped with SIGTERM.
# Prints the count of first-click closes; exits 0 only when every run closed at its first click.
# Usage: standalone_close.sh APP [RUNS (40)] [OUTPUT FOLDER]
set -u
app="$1"
runs="${2:-40}"
out="${3:-}"
name=standalone_close
. "$(dirname "$0")/standalone_window.sh"

if [ "${4:-}" = "--run" ]; then
    # One run on the display that xvfb-run made. $5: the home folder, $6: the delay in ms.
    home="$5"
    delay_ms="$6"
    pid=""
    trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; kill -TERM "$wm" 2>/dev/null; wait 2>/dev/null' EXIT
    start_window_manager "$home" || { echo "$name: openbox did not start"; exit 1; }
    HOME="$home" "$app" > "$home/out.log" 2>&1 &
    pid=$!
    started=""
    for _ in $(seq 1 600); do
        kill -0 "$pid" 2>/dev/null || { echo "$name: the application ended early"; cat "$home/out.log"; exit 1; }
        if grep -qx "SmplTask" /proc/"$pid"/task/*/comm 2>/dev/null; then
            started=1
            break
        fi
        sleep 0.05
    done
    [ -n "$started" ] || { echo "$name: the start-up step never ran"; exit 1; }
    sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
    wid=$(xdotool search --pid "$pid" --name '^MIRRA-VEX9$' 2>/dev/null | tail -n 1)
    [ -n "$wid" ] || { echo "$name: no window"; exit 1; }
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    click_close_button
    for _ in $(seq 1 300); do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            echo "ended $?"
            pid=""
            exit 0
        fi
        sleep 0.1
    done
    import -window root "$home/missed.png" 2>/dev/null
    echo "missed"
    kill -TERM "$pid"
    for _ in $(seq 1 300); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    exit 0
fi

for tool in xvfb-run xdotool openbox xprop import; do
    command -v "$tool" > /dev/null || { echo "$name: $tool missing (scripts/setup.sh --tests installs it)"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

first=0 missed=0 other=0
for run in $(seq 1 "$runs"); do
    home="$work/run$run"
    mkdir -p "$home"
    make_eight_pad_project "$home"
    delay=$((500 + (1500 * (run - 1)) / (runs > 1 ? runs - 1 : 1)))
    result=$(xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$app" "$runs" "$out" --run "$home" "$delay" 2>&1)
    case "$result" in
        *"ended 0"*) first=$((first + 1)) ;;
        *missed*)
            missed=$((missed + 1))
            echo "$name: run $run (click ${delay} ms after the start-up step): the first click did not close it" >&2
            [ -n "$out" ] && mkdir -p "$out" && cp "$home/missed.png" "$out/missed_$run.png" 2>/dev/null
            ;;
        *)
            other=$((other + 1))
            echo "$name: run $run (click ${delay} ms after the start-up step): $result" >&2
            ;;
    esac
    rm -rf "$home"
done
echo "$name: $first of $runs closed at the first click with status 0 ($missed missed, $other other failures)"
[ "$first" -eq "$runs" ]
