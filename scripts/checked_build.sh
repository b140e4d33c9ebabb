#!/usr/bin/env bash
# Configures and builds the checked build, build/asan: clang 14 with AddressSanitizer and
# UndefinedBehaviorSanitizer. It holds every test binary of the release build (with its own VST3
# bundles for the plug-in host's tests) and the fuzz targets, so the framework and the project's
# code are compiled once for both checkers' steps.
# Usage: scripts/checked_build.sh [cmake --build options...]   (for example --target fuzz_targets)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=${MIRRA_JOBS:-$(nproc)}
dir="$here/build/asan"
cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
    -DCMAKE_CXX_COMPILER=clang++-14 -DMIRRA_SANITIZE=address -DMIRRA_FUZZ=ON
cmake --build "$dir" --parallel "$jobs" "$@"
