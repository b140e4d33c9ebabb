#!/usr/bin/env bash
# Configures and builds one build folder. Usage: scripts/build.sh DIR [cmake options...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir="$1"; shift
jobs=${MIRRA_JOBS:-$(nproc)}
cmake -S "$here" -B "$dir" -G Ninja "$@"
cmake --build "$dir" --parallel "$jobs"
