#!/usr/bin/env bash
# The standalone application without a sound card: its start-up step runs (the editor posts it),
# and SIGTERM or SIGINT end it through the ordinary shut-down: exit status 0, the services stopped
# and settings.xml written (checked with xmllint).
# Usage: standalone_shutdown.sh APP SIGNAL
set -u
app="$1"
sig="$2"
if [ -z "${DISPLAY:-}" ]; then
    echo "standalone_shutdown: no display (run the tests through scripts/test.sh, which uses Xvfb)" >&2
    exit 1
fi
home=$(mktemp -d)
# Every program the script starts (the tools as well as the application) uses this home, never the
# home the tests were started from.
export HOME="$home"
trap 'rm -rf "$home"' EXIT
HOME="$home" "$app" > "$home/out.log" 2>&1 &
pid=$!

# The start-up step ran once the sample task's thread is there.
started=""
for _ in $(seq 1 300); do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "standalone_shutdown: the application ended early" >&2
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
    echo "standalone_shutdown: the start-up step never ran (no SmplTask thread)" >&2
    kill -KILL "$pid" 2>/dev/null
    exit 1
fi
echo "standalone_shutdown: start-up ran; sending SIG$sig"
kill -"$sig" "$pid"
for _ in $(seq 1 300); do
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        rc=$?
        if [ "$rc" -ne 0 ]; then
            echo "standalone_shutdown: ended with status $rc (not through the shut-down)" >&2
            cat "$home/out.log" >&2
            exit 1
        fi
        settings="$home/MIRRA User/settings.xml"
        if ! xmllint --noout --xpath '/scheme/warning/@user' "$settings" >/dev/null; then
            echo "standalone_shutdown: settings.xml missing or without its warning setting" >&2
            exit 1
        fi
        echo "standalone_shutdown: ended with status 0, settings.xml written"
        exit 0
    fi
    sleep 0.1
done
echo "standalone_shutdown: still running 30 s after SIG$sig" >&2
kill -KILL "$pid"
exit 1
