#!/usr/bin/env bash
# What the standalone application costs while nothing happens: the release build started with a
# fresh home folder, its window (the editor) open, nobody touching it. After a settling time the
# script reads the process's CPU time (/proc/PID/stat) and every thread's context switches
# (/proc/PID/task/*/status, voluntary and non-voluntary: each is a wake-up of that thread) twice,
# SECONDS apart, and prints the CPU share of one core, the wake-ups per second and the threads that
# woke. Goal: at most 0.5 % of one core and 50 wake-ups a second.
#
# The window of measurement lies between the start and the editor's idle fade (from 60 s without
# a mouse movement on, the look fades for 30 s), unless SETTLE says otherwise.
#
# Usage: bench/idle_standalone.sh [APP] [SECONDS] [SETTLE]
#   APP      the standalone (default: the release build of scripts/run.sh,
#            build/release/MirraVex9_artefacts/Release/Standalone/MIRRA-VEX9)
#   SECONDS  the measured time (default 30), SETTLE the time after the window appeared (default 20)
# Without a display it runs itself under Xvfb (1600 x 1200).
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
app=${1:-$here/build/release/MirraVex9_artefacts/Release/Standalone/MIRRA-VEX9}
span=${2:-30}
settle=${3:-20}
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1600x1200x24" "$0" "$app" "$span" "$settle"
fi
if [ ! -x "$app" ]; then
    echo "idle_standalone: no program at $app" >&2
    echo "  build it with: scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DMIRRA_TESTS=OFF" >&2
    exit 1
fi

. "$here/tests/plugin/standalone_window.sh"
home=$(mktemp -d)
pid=""
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -TERM "$pid"
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$home"
}
trap cleanup EXIT
HOME="$home" "$app" > "$home/out.log" 2>&1 &
pid=$!
find_standalone_window "$pid" idle_standalone "$home/out.log"
# The pointer away from the window: no movement reaches the editor.
xdotool mousemove 1590 1190 2>/dev/null || true
sleep "$settle"

# One sample: "seconds cpu_ticks" then one line per thread "tid name switches".
sample() {
    python3 - "$pid" <<'PY'
import os, sys, time
pid = sys.argv[1]
fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
print(time.monotonic(), int(fields[11]) + int(fields[12]))  # utime + stime of all threads
for tid in sorted(os.listdir(f"/proc/{pid}/task"), key=int):
    try:
        status = open(f"/proc/{pid}/task/{tid}/status").read().splitlines()
    except OSError:
        continue
    values = dict(line.split(":", 1) for line in status if ":" in line)
    switches = int(values["voluntary_ctxt_switches"]) + int(values["nonvoluntary_ctxt_switches"])
    print(tid, values["Name"].strip().replace(" ", "_"), switches)
PY
}
first=$(sample)
sleep "$span"
second=$(sample)
kill -0 "$pid" 2>/dev/null || { echo "idle_standalone: the program ended" >&2; cat "$home/out.log" >&2; exit 1; }

python3 - "$first" "$second" "$(getconf CLK_TCK)" "$app" <<'PY'
import sys
first, second, hz, app = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
def parse(text):
    lines = text.splitlines()
    threads = {}
    for line in lines[1:]:
        tid, name, switches = line.split()
        threads[tid] = (name, int(switches))
    when, ticks = lines[0].split()
    return float(when), int(ticks), threads
start, cpu0, t0 = parse(first)
end, cpu1, t1 = parse(second)
elapsed = end - start
cpu = (cpu1 - cpu0) / hz / elapsed * 100.0
rows = []
for tid, (name, s1) in t1.items():
    s0 = t0.get(tid, (name, 0))[1] if tid in t0 else None
    if s0 is None:
        rows.append((name + " (started meanwhile)", s1, tid))
    else:
        rows.append((name, s1 - s0, tid))
total = sum(r[1] for r in rows)
print(f"idle standalone: {app}")
print(f"  measured {elapsed:.1f} s with the editor open and nothing changing, {len(t1)} threads")
print(f"  CPU: {cpu:.2f} % of one core   {'(goal 0.5 %: met)' if cpu <= 0.5 else '(goal 0.5 %: MISSED)'}")
print(f"  wake-ups: {total / elapsed:.1f} a second   {'(goal 50: met)' if total / elapsed <= 50 else '(goal 50: MISSED)'}")
for name, n, tid in sorted(rows, key=lambda r: -r[1]):
    if n > 0:
        print(f"    {n / elapsed:8.1f}/s  {name} (tid {tid})")
PY
