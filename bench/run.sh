#!/usr/bin/env bash
# Builds the benchmarks and runs them. The import conversion is compared with sox, dd and madplay
# on generated 10-minute inputs (and 1-minute ones, to show that memory does not grow with the
# file's length).
# Usage: bench/run.sh [BUILD_DIR] [ROUNDS]   (MIRRA_BENCH_ONLY=convert runs the conversion table only)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/bench}
rounds=${2:-5}
MIRRA_JOBS=${MIRRA_JOBS:-3} "$here/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release \
    -DMIRRA_CORE_ONLY=ON -DMIRRA_TESTS=OFF -DMIRRA_BENCH=ON >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Music-like material: a tone under pink noise, the same throughout.
make_input() { # NAME RATE BITS CHANNELS SECONDS
    sox -n -r "$2" -b "$3" -c "$4" -t wavpcm "$work/$1" synth "$5" pinknoise synth "$5" sine mix 440 gain -6
}
for len in 600:"" 60:_short; do
    s=${len%%:*} suffix=${len#*:}
    make_input "s44$suffix.wav" 44100 16 2 "$s"
    make_input "s96$suffix.wav" 96000 24 2 "$s"
    make_input "m22$suffix.wav" 22050 16 1 "$s"
    make_input "p48$suffix.wav" 48000 16 2 "$s"
done
lame --quiet -b 192 "$work/s44.wav" "$work/in.mp3"
lame --quiet -b 192 "$work/s44_short.wav" "$work/short.mp3"
"$build/bench/convert_bench" "$work" 600 "$rounds"
[ "${MIRRA_BENCH_ONLY:-}" = convert ] && exit 0

# The local pad sample jobs on one minute of stereo audio.
"$build/bench/pad_jobs_bench" "$work"
# The waveform overview of a 5-minute stereo pad through the peak cache.
"$build/bench/peak_bench" "$work"
# 10 MB each way through the remote file system to the simulated device.
"$build/bench/rfs_bench" 10

# Tempo detection against bpm-tools and aubio on real loops and synthetic kick tracks.
"$build/bench/tempo_bench" "$work" /usr/share/lmms/samples/beats/*.ogg /usr/share/lmms/samples/bassloops/*.ogg

# The interface: 4000 x 3000 JPEG backgrounds changed through the application settings (the
# message thread's longest stall, the first paint after each change), and full editor paints.
MIRRA_JOBS=${MIRRA_JOBS:-3} "$here/scripts/build.sh" "$build-ui" -DCMAKE_BUILD_TYPE=Release \
    -DMIRRA_TESTS=OFF -DMIRRA_BENCH=ON >/dev/null
"$build-ui/bench/look_bench"
# The ten bank tiles with their note texts, and kinetic-scroll ticks of their grid (made lower
# than its two rows, so that it scrolls) with the pixels scrolled.
"$build-ui/bench/tiles_bench"
# The sample editor's waveform on 5- and 10-minute stereo pads: first picture, complete peaks and
# one paint at each zoom, beside a plain read of the pad's file.
"$build-ui/bench/wave_bench" 5 10
# The release standalone at rest with its editor open, under Xvfb: CPU share and wake-ups a second
# over 30 s, per thread.
"$here/bench/idle_standalone.sh" "$build-ui/MirraVex9_artefacts/Release/Standalone/MIRRA-VEX9" 30 20

# The device audio stream: two simulated hours per case over clock errors, host rates and blocks,
# every host block from 32 to 2048 against its goal; and processBlock streaming with 16 local pads sounding.
"$build/bench/stream_bench" "$work" 2

# Local pads played in real time: processBlock's thread CPU time per block (mean, 99th percentile,
# late blocks) with 16 and 160 pads sounding at 96 kHz / 32, 48 kHz / 64 and 44.1 kHz / 512, and the
# resident memory loaded, while the pads sound and after they stopped. (bench/local_pads_pairs.sh
# compares two builds of it in alternation.)
for row in "96000 32" "48000 64" "44100 512"; do
    for pads in 16 160; do
        # shellcheck disable=SC2086
        "$build/bench/local_pads_bench" "$work" $row "$pads" 10
    done
done
