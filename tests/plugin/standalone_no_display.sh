#!/usr/bin/env bash
# The standalone application without an X display it can open: DISPLAY unset, set but empty,
# naming a display where no server runs, naming a server that refuses it (access control), and a
# Wayland session's WAYLAND_DISPLAY alone. Each time it writes one line (what is missing and what
# to do) and ends by itself with a failure status, not by a signal (a crash) and not hanging.
set -u
app="$1"
home=$(mktemp -d)
export HOME="$home"
server=""
cleanup() {
    if [ -n "$server" ]; then
        kill -TERM "$server" 2>/dev/null
        wait "$server" 2>/dev/null
    fi
    rm -rf "$home"
}
trap cleanup EXIT
failures=0

# A display number from a high range that no server's lock or socket holds: never :0 or the low
# numbers that desktops and xvfb-run take.
free_display() {
    local n
    for n in $(seq "$1" $(($1 + 200))); do
        if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
            echo "$n"
            return 0
        fi
    done
    return 1
}

# A server that admits only the clients holding its cookie. It ends with this script however the
# script ends: the kernel sends it SIGTERM when the script goes (set before it runs; the started
# shell checks that the script was still its parent by then, else it never starts the server).
start_refusing_server() {
    local n first tries
    : > "$home/server.auth"
    xauth -q -f "$home/server.auth" add :0 MIT-MAGIC-COOKIE-1 "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')" ||
        return 1
    first=$((1000 + RANDOM % 8000))
    for tries in 1 2 3 4 5; do
        n=$(free_display "$first") || return 1
        : > "$home/number"
        setpriv --pdeathsig TERM sh -c '[ "$PPID" = "$1" ] || exit 1; shift; exec "$@"' sh $$ \
            Xvfb ":$n" -displayfd 3 -nolisten tcp -auth "$home/server.auth" 3> "$home/number" \
            > "$home/xvfb.log" 2>&1 &
        server=$!
        for _ in $(seq 1 300); do
            if [ -s "$home/number" ]; then
                refusing=":$(head -n 1 "$home/number")"
                return 0
            fi
            kill -0 "$server" 2>/dev/null || break
            sleep 0.05
        done
        kill -TERM "$server" 2>/dev/null
        wait "$server" 2>/dev/null
        server=""
        first=$((n + 1))
    done
    cat "$home/xvfb.log" >&2
    return 1
}

# One case: the application in the environment given (after `env`), its output and status checked.
check() {
    local name="$1"
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY -u XAUTHORITY HOME="$home" "$@" timeout -k 5 60 "$app" \
        > "$home/out.log" 2>&1
    local rc=$?
    local lines
    lines=$(grep -c . "$home/out.log")
    # timeout's own statuses are 124 to 127; 128 and above is a signal.
    if [ "$rc" -eq 0 ] || [ "$rc" -ge 124 ] || [ "$lines" -ne 1 ] || ! grep -q "xvfb-run" "$home/out.log"; then
        echo "standalone_no_display: $name: status $rc, $lines lines of output (one line naming xvfb-run wanted):" >&2
        cat "$home/out.log" >&2
        failures=$((failures + 1))
    else
        echo "standalone_no_display: $name: status $rc: $(cat "$home/out.log")"
    fi
}

check "DISPLAY unset"
check "DISPLAY empty" DISPLAY=
absent=$(free_display 98) || { echo "standalone_no_display: no free display number from :98" >&2; exit 1; }
check "no server on :$absent" DISPLAY=":$absent"
check "WAYLAND_DISPLAY alone" WAYLAND_DISPLAY=wayland-0 XDG_SESSION_TYPE=wayland
if ! start_refusing_server; then
    echo "standalone_no_display: no virtual display with access control started" >&2
    exit 1
fi
: > "$home/no.auth"
check "a server that refuses it ($refusing)" DISPLAY="$refusing" XAUTHORITY="$home/no.auth"
[ "$failures" -eq 0 ]
