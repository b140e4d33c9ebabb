#!/usr/bin/env bash
# Sets up, builds a release and starts the standalone application.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh" "$here/build/release" -DCMAKE_BUILD_TYPE=Release -DMIRRA_TESTS=OFF
app="$here/build/release/MirraVex9_artefacts/Release/Standalone/MIRRA-VEX9"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "MIRRA-VEX9 was built at $app, but this machine has no display to show its window." >&2
    echo "Run it from a desktop session, or under a virtual display: xvfb-run -a \"$app\"" >&2
    exit 1
fi
exec "$app" "$@"
