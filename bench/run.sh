#!/usr/bin/env bash
# Builds the benchmark and runs it on a generated 10-minute 44.1 kHz stereo 16-bit WAV (and a
# 1-minute one, to show that memory does not grow with the file's length).
# Usage: bench/run.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/bench}
MIRRA_JOBS=${MIRRA_JOBS:-3} "$here/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release \
    -DMIRRA_CORE_ONLY=ON -DMIRRA_TESTS=OFF -DMIRRA_BENCH=ON >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Music-like material: two tones under pink noise, the same throughout.
sox -n -r 44100 -b 16 -c 2 -t wavpcm "$work/in.wav" synth 600 pinknoise synth 600 sine mix 440 gain -6
sox -n -r 44100 -b 16 -c 2 -t wavpcm "$work/short.wav" synth 60 pinknoise synth 60 sine mix 440 gain -6
"$build/bench/convert_bench" "$work/in.wav" "$work" "$work/short.wav"

# MP3 import against libmad's own decode of the same 10-minute 44.1 kHz stereo file.
lame --quiet -b 192 "$work/in.wav" "$work/in.mp3"
lame --quiet -b 192 "$work/short.wav" "$work/short.mp3"
"$build/bench/import_bench" "$work/in.mp3" 600 "$work" "$work/short.mp3" 60

# The local pad sample jobs on one minute of stereo audio.
"$build/bench/pad_jobs_bench" "$work"
# The waveform overview of a 5-minute stereo pad through the peak cache.
"$build/bench/peak_bench" "$work"

# The interface: one look apply with a 4000 x 3000 JPEG background, and full editor paints.
MIRRA_JOBS=${MIRRA_JOBS:-3} "$here/scripts/build.sh" "$build-ui" -DCMAKE_BUILD_TYPE=Release \
    -DMIRRA_TESTS=OFF -DMIRRA_BENCH=ON >/dev/null
"$build-ui/bench/look_bench"
# The ten bank tiles with their note texts, and one kinetic-scroll tick of their grid.
"$build-ui/bench/tiles_bench"
