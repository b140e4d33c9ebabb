#!/usr/bin/env bash
# Installs the Debian packages that building and running the program need; with --tests also those
# that the tests, the checked builds, the fuzz targets and the benchmarks need. Safe to run again:
# it installs only what is missing and runs apt-get update at most once.
# Usage: scripts/setup.sh [--tests]     (scripts/run.sh runs it bare, scripts/test.sh with --tests)
set -euo pipefail

tests=0
case "${1:-}" in
    "") ;;
    --tests) tests=1 ;;
    -h|--help) sed -n '2,5p' "$0" | cut -c3-; exit 0 ;;
    *) echo "setup: unknown argument '$1' (usage: scripts/setup.sh [--tests])" >&2; exit 2 ;;
esac

packages=(
    # build: compiler, build tools, the framework's sources and the libraries the program links
    build-essential cmake ninja-build pkg-config git ccache binutils
    juce-modules-source libmad0-dev libflac-dev libpugixml-dev libpng-dev libjpeg-dev libasound2-dev
    # JACK: the framework's JACK device type builds against its headers (the program loads libjack
    # when it runs)
    libjack-jackd2-dev
    # running: "Open Folder" and the exports hand their folder to xdg-open
    xdg-utils
    # running without the device: the simulated device (tests/support/sim_device.py)
    python3
    # running without a display: the program then names xvfb-run, the virtual display
    xvfb xauth
)
test_packages=(
    # the style check
    clang-format
    # the checked build and the fuzz targets: clang 14 and its sanitizer and libFuzzer runtimes
    clang-14 libclang-rt-14-dev
    # the test binaries: GoogleTest, the X server's test extension (keys held down), the real FFT's
    # reference
    libgtest-dev libxtst-dev libfftw3-dev
    # window tools and independent format readers
    xdotool imagemagick sox libsox-fmt-mp3 mpg123 lame flac madplay libxml2-utils
    # real recordings (FLAC at 16 and 24 bits) for the import tests
    sonic-pi-samples
    # MIDI file reader; tempo peers and real loops (tests and benchmarks)
    python3-mido aubio-tools bpm-tools lmms-common
    # the standalone test runs on a JACK server with the dummy back end
    jackd2
    # locale sources (a comma-decimal locale is compiled into a temporary folder)
    locales
    # the stacks of a standalone that a script finds stuck
    gdb
    # the standalone's close button under a window manager, with another program's window
    # (xmessage) holding the focus
    openbox x11-utils
)
if [ $tests -eq 1 ]; then
    packages+=("${test_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all packages present"
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
echo "setup: installing ${missing[*]}"
$SUDO apt-get update -qq
# sudo does not pass the environment on: the setting that keeps apt's packages from asking goes
# through env (jackd2, for one, asks about real-time limits).
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
