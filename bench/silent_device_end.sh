#!/usr/bin/env bash
# The standalone's end while the device it is connected to answers nothing at all (neither its
# commands nor its file requests). Each run starts the release build with a fresh home folder
# against the simulated device (tests/support/sim_device.py, with a storage of one project), waits
# until it has connected (the device was asked to reload, command 179) and read the project, turns
# the device say it has reloaded (event refresh: the program reads every pad's record again) and
# fall silent at once ("silent on"), waits a while, then ends the program as the system asks it to
# (SIGTERM, the same shut-down as closing its window) and measures from the signal until the
# process has ended. The wait before the signal grows from run to run (none, then 0.25 s more each
# run), so the end meets the program's own waits for the silent device (the link check, the pads'
# read) at different points of their course. Prints each run's time, the median and the
# longest. Goal: about 2 s or less every time.
#
# Usage: bench/silent_device_end.sh [APP] [RUNS]
#   APP   the standalone (default: the release build of scripts/run.sh,
#         build/release/MirraVex9_artefacts/Release/Standalone/MIRRA-VEX9)
#   RUNS  the number of runs (default 10)
# Without a display it runs itself under Xvfb.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
app=${1:-$here/build/release/MirraVex9_artefacts/Release/Standalone/MIRRA-VEX9}
runs=${2:-10}
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1600x1200x24" "$0" "$app" "$runs"
fi
if [ ! -x "$app" ]; then
    echo "silent_device_end: no program at $app" >&2
    echo "  build it with: scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DMIRRA_TESTS=OFF" >&2
    exit 1
fi

exec python3 - "$app" "$runs" "$here/tests/support/sim_device.py" <<'PY'
import os, shutil, signal, statistics, subprocess, sys, tempfile, time

app, runs, sim_script = sys.argv[1], int(sys.argv[2]), sys.argv[3]


def control(sim, line, want=None, timeout=10.0):
    """Sends a control line to the simulator and returns its answer lines up to "OK <word>"."""
    sim.stdin.write(line + "\n")
    sim.stdin.flush()
    word = line.split()[0]
    lines, deadline = [], time.monotonic() + timeout
    while time.monotonic() < deadline:
        out = sim.stdout.readline()
        if not out:
            break
        out = out.strip()
        if out == "OK " + word:
            return lines
        lines.append(out)
    raise RuntimeError("the simulator did not answer " + line)


def one_run(delay):
    home = tempfile.mkdtemp(prefix="silent_end_")
    storage = os.path.join(home, "storage")
    for sub in ("SMPL", "PTN"):
        os.makedirs(os.path.join(storage, "QUORIN/MIRRA-VEX9/PROJECT_01", sub))
    sim = subprocess.Popen([sys.executable, sim_script, "--rfs-root", storage, "--answer-reload"],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    program = None
    try:
        first = sim.stdout.readline().split()
        if len(first) != 2 or first[0] != "PTY":
            raise RuntimeError("the simulator did not start")
        env = dict(os.environ, HOME=home, MIRRA_SERIAL_PORTS=first[1])
        log = open(os.path.join(home, "program.log"), "w")
        program = subprocess.Popen([app], env=env, stdout=log, stderr=subprocess.STDOUT)
        # Connected: the device was asked to reload; then the project's read settles.
        deadline = time.monotonic() + 60
        while not any(l.startswith("CMD b3") for l in control(sim, "cmdlog")):
            if time.monotonic() > deadline or program.poll() is not None:
                raise RuntimeError("the program never connected")
            time.sleep(0.2)
        time.sleep(3.0)
        # The device says it has reloaded (the program reads every pad's record again), then falls
        # silent.
        control(sim, "event refresh")
        control(sim, "silent on")
        time.sleep(delay)
        start = time.monotonic()
        program.send_signal(signal.SIGTERM)
        try:
            code = program.wait(timeout=60)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
            raise RuntimeError("the program did not end within 60 s")
        took = time.monotonic() - start
        if code != 0:
            print(f"  (the program ended with {code})")
        return took
    finally:
        if program is not None and program.poll() is None:
            program.kill()
            program.wait()
        try:
            control(sim, "quit")
        except (RuntimeError, BrokenPipeError, ValueError):
            pass
        sim.wait(timeout=10)
        shutil.rmtree(home, ignore_errors=True)


print(f"silent device end: {app}")
times = []
for i in range(runs):
    delay = 0.25 * i
    took = one_run(delay)
    times.append(took)
    print(f"  run {i + 1:2d}: silent {delay:.2f} s before the end, the end took {took:.2f} s")
print(f"  median {statistics.median(times):.2f} s, longest {max(times):.2f} s, "
      f"{sum(1 for t in times if t > 2.5)} of {runs} over 2.5 s")
PY
