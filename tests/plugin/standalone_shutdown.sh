#!/usr/bin/env bash
# The standalone application without a sound card: its start-up step runs (the editor posts it),
# and SIGTERM, SIGINT or one click on the window's close button end it through the ordinary
# shut-down: exit status 0, the services stopped and settings.xml written (checked with xmllint).
#
# CLOSE runs on a display of its own (Xvfb) with a window manager (openbox), on a project with eight
# pad files. Before the click, focus is given to another program's window (xmessage) and the script
# waits until the standalone draws its title bar as inactive (its logo dimmed), so the click always
# meets a window that the framework takes for inactive (whose title-bar buttons it disables). One
# click on the close button must end the program. The start-up race in which the framework kept an
# active window for inactive (tests/plugin/standalone_close.sh repeats that first click 40 times)
# cannot be forced from outside the process; this case holds the window in the framework's inactive
# state, the state that race left it in, for certain.
# Usage: standalone_shutdown.sh APP TERM|INT|CLOSE
set -u
app="$1"
sig="$2"
name=standalone_shutdown
if [ "$sig" = CLOSE ] && [ "${3:-}" != "--own-display" ]; then
    for tool in xvfb-run xdotool openbox xmessage xprop import convert; do
        command -v "$tool" > /dev/null || { echo "$name: $tool missing (scripts/setup.sh installs it)"; exit 77; }
    done
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$app" CLOSE --own-display
fi
if [ -z "${DISPLAY:-}" ]; then
    echo "$name: no display (run the tests through scripts/test.sh, which uses Xvfb)" >&2
    exit 1
fi
home=$(mktemp -d)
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
    echo "$name: start-up ran; the window is inactive (title logo at $peak%); one click on its close button"
    click_close_button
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
