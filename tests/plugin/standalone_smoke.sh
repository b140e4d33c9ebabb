#!/usr/bin/env bash
# The standalone application starts, shows a window titled "MIRRA-VEX9" and ends cleanly on SIGTERM.
set -u
app="$1"
if [ -z "${DISPLAY:-}" ]; then
    echo "standalone_smoke: no display (run the tests through scripts/test.sh, which uses Xvfb)" >&2
    exit 1
fi
home=$(mktemp -d)
# Every program the script starts (the tools as well as the application) uses this home, never the
# home the tests were started from.
export HOME="$home"
trap 'rm -rf "$home"' EXIT
HOME="$home" "$app" > "$home/out.log" 2>&1 &
pid=$!
found=""
for _ in $(seq 1 150); do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "standalone_smoke: the application ended early" >&2
        cat "$home/out.log" >&2
        exit 1
    fi
    found=$(xdotool search --pid "$pid" --name '^MIRRA-VEX9$' 2>/dev/null | head -n 1)
    [ -n "$found" ] && break
    sleep 0.2
done
if [ -z "$found" ]; then
    echo "standalone_smoke: no window titled MIRRA-VEX9 appeared" >&2
    kill -KILL "$pid" 2>/dev/null
    cat "$home/out.log" >&2
    exit 1
fi
echo "standalone_smoke: window $found titled $(xdotool getwindowname "$found")"
kill -TERM "$pid"
for _ in $(seq 1 100); do
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        rc=$?
        # The framework quits the application on SIGTERM; a crash would show as a signal status.
        if [ "$rc" -ge 128 ] && [ "$rc" -ne 143 ]; then
            echo "standalone_smoke: ended with status $rc" >&2
            cat "$home/out.log" >&2
            exit 1
        fi
        echo "standalone_smoke: ended with status $rc"
        exit 0
    fi
    sleep 0.1
done
echo "standalone_smoke: still running 10 s after SIGTERM" >&2
kill -KILL "$pid"
exit 1
