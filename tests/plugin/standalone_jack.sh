#!/usr/bin/env bash
# The standalone application on a JACK server of its own (the dummy back end at 48000 Hz, periods of
# 512 samples): it starts and shows its window titled "MIRRA-VEX9" (as standalone_smoke.sh checks),
# opens the server's device (its ports appear), runs its start-up step (the sample task's thread is
# there), and runs its audio callback: a 1 kHz tone played into
# its input comes out of its output (the standalone passes its input through; it is told not to mute
# it), recorded by jack_rec and measured by sox. The program ends on SIGTERM before the server does.
# Exits 77 (skipped) when jackd is not installed, or when JACK's table of servers is full.
set -u
app="$1"
for tool in jackd jack_wait jack_lsp jack_connect jack_metro jack_rec; do
    if ! command -v "$tool" > /dev/null; then
        echo "standalone_jack: $tool is not installed (scripts/setup.sh --tests installs jackd2): skipped"
        exit 77
    fi
done
if [ -z "${DISPLAY:-}" ]; then
    echo "standalone_jack: no display (run the tests through scripts/test.sh, which uses Xvfb)" >&2
    exit 1
fi

home=$(mktemp -d)
# Every program the script starts (the tools as well as the application) uses this home, never the
# home the tests were started from.
export HOME="$home"
jackd_pid=""
app_pid=""
tone_pid=""
cleanup() {
    for pid in $tone_pid $app_pid; do
        kill -KILL "$pid" 2> /dev/null
        wait "$pid" 2> /dev/null
    done
    if [ -n "$jackd_pid" ]; then
        kill -TERM "$jackd_pid" 2> /dev/null
        wait "$jackd_pid" 2> /dev/null
    fi
    rm -rf "$home"
}
trap cleanup EXIT
fail() {
    echo "standalone_jack: $*" >&2
    # Where each of the program's threads stands (a thread blocked in the audio callback stalls the
    # server, and every JACK tool with it).
    if [ -n "${app_pid:-}" ] && kill -0 "$app_pid" 2> /dev/null; then
        for task in /proc/"$app_pid"/task/*; do
            echo "  thread $(cat "$task/comm" 2> /dev/null): $(sed 's/.*) //' "$task/stat" 2> /dev/null | cut -d' ' -f1) in $(cat "$task/wchan" 2> /dev/null)" >&2
        done
        if command -v gdb > /dev/null; then
            timeout -k 1 30 gdb -p "$app_pid" -batch -ex "thread apply all bt 12" 2>&1 | grep -E '^(Thread|#)' | head -n 120 >&2
        fi
    fi
    for log in "$home"/*.log; do
        [ -f "$log" ] && { echo "--- $log" >&2; tail -n 30 "$log" >&2; }
    done
    exit 1
}

# A server of this test's own, so runs at the same time do not share one. JACK registers every
# server in one table of eight slots and frees a slot only when its server ends cleanly, or when a
# later server of the same name finds its owner gone: the names come from a small pool, so a run
# that was killed leaves at most its own slot behind, for the next run to take back. A run takes a
# name under a lock of its own (flock on a file per name, held by this script and the programs it
# starts until they end): two runs that looked at once both found a name free, started their
# servers under it, and the second then used the first's server, its program and its tone.
registry_full=0
for slot in 0 1 2 3; do
    export JACK_DEFAULT_SERVER="mirra-test-jack-$slot"
    exec {name_lock}> "/tmp/$JACK_DEFAULT_SERVER.lock"
    if ! flock -n "$name_lock"; then # another run holds this name
        exec {name_lock}>&-
        continue
    fi
    if [ "$(timeout -k 1 5 jack_wait -c 2> /dev/null)" = "running" ]; then # a server not of these runs
        exec {name_lock}>&-
        continue
    fi
    jackd --no-realtime -d dummy -r 48000 -p 512 > "$home/jackd.log" 2>&1 &
    jackd_pid=$!
    # The server that answers is this run's only while its jackd still runs (a jackd that found the
    # name taken by a server started elsewhere has ended).
    jack_wait -w -t 10 > /dev/null 2>&1 && kill -0 "$jackd_pid" 2> /dev/null && break
    kill -TERM "$jackd_pid" 2> /dev/null
    wait "$jackd_pid" 2> /dev/null
    jackd_pid=""
    exec {name_lock}>&-
    grep -q "Too many servers already active" "$home/jackd.log" && registry_full=1
done
if [ -z "$jackd_pid" ]; then
    if [ "$registry_full" = 1 ]; then
        # Servers of other programs that ended without leaving the table fill it: no new server
        # can start on this machine until it is restarted.
        echo "standalone_jack: JACK's table of servers is full (servers that were killed): skipped"
        cat "$home/jackd.log"
        exit 77
    fi
    fail "no JACK server started"
fi
echo "standalone_jack: JACK server $JACK_DEFAULT_SERVER"

# The standalone's own settings: the JACK device type, and its input not muted.
mkdir -p "$home/.config"
cat > "$home/.config/MIRRA-VEX9.settings" << 'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="shouldMuteInput" val="0"/>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="48000.0" audioDeviceBufferSize="512"/>
  </VALUE>
</PROPERTIES>
EOF

HOME="$home" "$app" > "$home/app.log" 2>&1 &
app_pid=$!
# Each wait below is for the event itself, for as long as the process that brings it runs (on a
# busy machine a start takes what it takes; ctest's time-out is the guard against a hang).
found=""
while [ -z "$found" ]; do
    kill -0 "$app_pid" 2> /dev/null || fail "the application ended before its window appeared"
    found=$(xdotool search --pid "$app_pid" --name '^MIRRA-VEX9$' 2> /dev/null | head -n 1)
    [ -n "$found" ] || sleep 0.2
done
echo "standalone_jack: window $found titled $(xdotool getwindowname "$found")"

# Start-up opened the server's device: the program's ports are there. Every JACK tool below runs
# under a time limit: a tool that hangs on a server that no longer answers fails the check with the
# logs, instead of holding the test until its time-out without a word.
ports=""
for (( ; ; )); do
    ports=$(timeout -k 1 5 jack_lsp 2> /dev/null | grep '^MIRRA-VEX9[^:]*:' || true)
    echo "$ports" | grep -q ':out_2$' && echo "$ports" | grep -q ':in_2$' && break
    kill -0 "$app_pid" 2> /dev/null ||
        fail "the application ended before its JACK ports appeared: $(timeout -k 1 5 jack_lsp 2>&1 | tr '\n' ' ')"
    sleep 0.1
done
# The client with inputs: the program's second client (the local pads') has outputs only, and
# either may register first.
client=$(echo "$ports" | grep ':in_1$' | head -n 1 | cut -d: -f1)
echo "standalone_jack: JACK client $client with ports $(echo "$ports" | tr '\n' ' ')"

# The start-up step ran on that device: the sample task's thread is there.
until grep -qx "SmplTask" /proc/"$app_pid"/task/*/comm 2> /dev/null; do
    kill -0 "$app_pid" 2> /dev/null || fail "the application ended before its start-up step ran (no SmplTask thread)"
    sleep 0.1
done
echo "standalone_jack: start-up ran (SmplTask thread)"

# A 1 kHz tone (nearly continuous: 950 ms of each second) into both inputs.
jack_metro -n "tone" -f 1000 -b 60 -D 950 -A 0.5 > "$home/tone.log" 2>&1 &
tone_pid=$!
tone_port=""
while [ -z "$tone_port" ]; do
    tone_port=$(timeout -k 1 5 jack_lsp 2> /dev/null | grep '^tone:' | head -n 1)
    [ -n "$tone_port" ] && break
    kill -0 "$tone_pid" 2> /dev/null || fail "the tone's program ended before its port appeared: $(cat "$home/tone.log")"
    sleep 0.1
done
timeout -k 1 10 jack_connect "$tone_port" "$client:in_1" || fail "cannot connect the tone to in_1"
timeout -k 1 10 jack_connect "$tone_port" "$client:in_2" || fail "cannot connect the tone to in_2"
# The program restarts its device when its connections change; let it settle.
sleep 1
timeout -k 1 30 jack_rec -f "$home/out.wav" -d 3 "$client:out_1" > "$home/rec.log" 2>&1 || fail "jack_rec failed"

stat=$(sox "$home/out.wav" -n stat 2>&1)
rms=$(echo "$stat" | awk '/^RMS +amplitude/ { print $3 }')
freq=$(echo "$stat" | awk '/^Rough +frequency/ { print $3 }')
echo "standalone_jack: output RMS $rms, rough frequency $freq Hz"
awk -v r="$rms" -v f="$freq" 'BEGIN { exit ! (r > 0.1 && f > 950 && f < 1050) }' ||
    fail "the tone did not come through the program's audio callback (RMS $rms, frequency $freq)"

# The program ends first, on SIGTERM, then the server.
kill -TERM "$tone_pid" 2> /dev/null
wait "$tone_pid" 2> /dev/null
tone_pid=""
kill -TERM "$app_pid"
wait "$app_pid"
rc=$?
app_pid=""
# The framework quits the application on SIGTERM; a crash would show as a signal status.
if [ "$rc" -ge 128 ] && [ "$rc" -ne 143 ]; then
    fail "ended with status $rc"
fi
echo "standalone_jack: ended with status $rc"
exit 0
