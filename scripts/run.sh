#!/usr/bin/env bash
# Sets up, builds a release and starts the standalone application. Without an X display it can open
# (an X11 session, or XWayland in a Wayland one) the program itself says so in one line, with how
# to run it under a virtual display, and ends with status 1.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh" "$here/build/release" -DCMAKE_BUILD_TYPE=Release -DMIRRA_TESTS=OFF
app="$here/build/release/MirraVex9_artefacts/Release/Standalone/MIRRA-VEX9"
exec "$app" "$@"
