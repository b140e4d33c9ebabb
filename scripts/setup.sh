#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need. Safe to run again:
# it installs only what is missing and runs apt-get update at most once.
set -euo pipefail

packages=(
    # build
    build-essential cmake ninja-build pkg-config git ccache clang-format binutils
    # fuzz targets: clang 14 and its libFuzzer runtime
    clang-14 libclang-rt-14-dev
    juce-modules-source libmad0-dev libflac-dev libpugixml-dev libpng-dev libjpeg-dev libgtest-dev libasound2-dev
    # tests: a display, window tools and independent format readers
    xvfb xauth xdotool libxtst-dev imagemagick sox libsox-fmt-mp3 mpg123 lame flac madplay libxml2-utils python3
    # tests: real recordings (FLAC at 16 and 24 bits) for the import tests
    sonic-pi-samples
    # tests and benchmarks: the real FFT's reference, MIDI file reader, tempo peers and real loops
    libfftw3-dev python3-mido aubio-tools bpm-tools lmms-common
    # JACK: the framework's JACK device type builds against its headers; the standalone test runs
    # on a JACK server with the dummy back end
    libjack-jackd2-dev jackd2
    # embedded interface font (copied into resources/)
    fonts-roboto-unhinted
    # tests: locale sources (a comma-decimal locale is compiled into a temporary folder)
    locales
    # tests: the stacks of a standalone that a script finds stuck
    gdb
    # tests: the standalone's close button under a window manager, with another program's window
    # (xmessage) holding the focus
    openbox x11-utils
)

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
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
