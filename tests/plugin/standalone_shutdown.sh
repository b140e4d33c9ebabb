#!/usr/bin/env bash
# The standalone application without a sound card: its start-up step runs (the editor posts it),
# and SIGTERM, SIGINT or one click on the window's close button end it through the ordinary
# shut-down: exit status 0, the services stopped and settings.xml written (checked with xmllint).
#
# CLOSE runs on a display of its own (Xvfb) with a window manager (openbox), on a project with eight
# pad files, and forces the order of events in which the framework took its focused window for
# inactive and disabled the title bar's buttons (at start-up the program was busy while the window
# manager focused its new window): another program's window (xmessage) takes the focus, and once
# the standalone shows its title bar as inactive (its logo dimmed), the program is held while a
# click on its title bar, the focus and a click on its close button are queued (below). That one
# click on the close button must end the program (with the buttons disabled it was dropped, 3 runs
# of 3). tests/plugin/standalone_close.sh repeats the first click after start-up 40 times, unforced.
# Usage: standalone_shutdown.sh APP TERM|INT|CLOSE
set -u
app="$1"
sig="$2"
name=standalone_shutdown
if [ "$sig" = CLOSE ] && [ "${3:-}" != "--own-display" ]; then
    for tool in xvfb-run xdotool openbox xmessage xprop import convert; do
        command -v "$tool" > /dev/null || { echo "$name: $tool missing (scripts/setup.sh --tests installs it)"; exit 77; }
    done
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$app" CLOSE --own-display
fi
if [ -z "${DISPLAY:-}" ]; then
    echo "$name: no display (run the tests through scripts/test.sh, which uses Xvfb)" >&2
    exit 1
fi
home=$(mktemp -d)
# Every program the script starts (the tools as well as the application) uses this home, never the
# home the tests were started from.
export HOME="$home"
pid="" wm="" other=""
cleanup() {
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
    [ -n "$other" ] && kill "$other" 2>/dev/null
    [ -n "$wm" ] && kill "$wm" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$home"
}
trap cleanup EXIT

. "$(dirname "$0")/standalone_window.sh"
if [ "$sig" = CLOSE ]; then
    start_window_manager "$home" || { echo "$name: openbox did not start" >&2; exit 1; }
    make_eight_pad_project "$home"
fi

HOME="$home" "$app" > "$home/out.log" 2>&1 &
pid=$!

# The start-up step ran once the sample task's thread is there.
started=""
for _ in $(seq 1 300); do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "$name: the application ended early" >&2
        cat "$home/out.log" >&2
        exit 1
    fi
    if grep -qx "SmplTask" /proc/"$pid"/task/*/comm 2>/dev/null; then
        started=1
        break
    fi
    sleep 0.1
done
if [ -z "$started" ]; then
    echo "$name: the start-up step never ran (no SmplTask thread)" >&2
    kill -KILL "$pid" 2>/dev/null
    exit 1
fi

if [ "$sig" = CLOSE ]; then
    find_standalone_window "$pid" "$name" "$home/out.log"
    # The brightest grey of the title bar's middle, where the product logo is drawn at full opacity
    # while the window is active and at 0.6 while it is not.
    title_logo_peak() {
        import -window root -crop "200x20+$((X + WIDTH / 2 - 100))+$((Y + 4))" +repage png:- 2>/dev/null |
            convert - -colorspace gray -format "%[fx:int(maxima * 100)]" info: 2>/dev/null
    }
    xmessage -geometry +0+0 "another program" > /dev/null 2>&1 &
    other=$!
    owid=""
    for _ in $(seq 1 100); do
        # (xmessage names no process id on its window: found by its class)
        owid=$(xdotool search --class '^Xmessage$' 2>/dev/null | head -n 1)
        [ -n "$owid" ] && [ "$(xdotool getactivewindow 2>/dev/null)" = "$owid" ] && break
        sleep 0.1
    done
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$owid" ] ||
        { echo "$name: the other program's window never took the focus" >&2; exit 1; }
    peak=""
    for _ in $(seq 1 100); do
        peak=$(title_logo_peak)
        [ -n "$peak" ] && [ "$peak" -lt 85 ] && break
        sleep 0.1
    done
    [ -n "$peak" ] && [ "$peak" -lt 85 ] ||
        { echo "$name: the title bar never showed the window as inactive (logo peak ${peak:-?}%)" >&2; exit 1; }
    # The order of events that left the window's buttons disabled, forced: the program is held
    # (SIGSTOP) while a click on its title bar (away from its buttons) is sent to its window and
    # then its window is given the X focus, so the program handles that click, and the keyboard
    # focus it takes on it, while the X server already names its window as focused but before the
    # focus event; the framework then keeps the window for inactive until its tracker looks again
    # (up to 1.7 s later), as after the busy start-up. The click on the close button is queued
    # behind them, and the program handles the five events at once when it goes on.
    echo "$name: start-up ran; the window is inactive (title logo at $peak%)"
    kill -STOP "$pid"
    xdotool mousemove $((X + 150)) $((Y + 13))
    xdotool click --window "$wid" 1
    xdotool windowfocus --sync "$wid"
    if [ "$(xdotool getwindowfocus 2>/dev/null)" != "$wid" ]; then
        kill -CONT "$pid"
        echo "$name: the held program's window did not take the X focus" >&2
        exit 1
    fi
    click_close_button
    echo "$name: a click on the title bar and one on the close button queued while the program was held"
    kill -CONT "$pid"
else
    echo "$name: start-up ran; sending SIG$sig"
    kill -"$sig" "$pid"
fi
for _ in $(seq 1 300); do
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        rc=$?
        if [ "$rc" -ne 0 ]; then
            echo "$name: ended with status $rc (not through the shut-down)" >&2
            cat "$home/out.log" >&2
            exit 1
        fi
        settings="$home/MIRRA User/settings.xml"
        if ! xmllint --noout --xpath '/scheme/warning/@user' "$settings" >/dev/null; then
            echo "$name: settings.xml missing or without its warning setting" >&2
            exit 1
        fi
        echo "$name: ended with status 0, settings.xml written"
        exit 0
    fi
    sleep 0.1
done
if [ "$sig" = CLOSE ]; then
    echo "$name: still running 30 s after one click on the close button" >&2
else
    echo "$name: still running 30 s after SIG$sig" >&2
fi
kill -KILL "$pid"
exit 1
