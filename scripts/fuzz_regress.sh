#!/usr/bin/env bash
# Builds the fuzz targets in the checked build (build/asan, AddressSanitizer + UndefinedBehaviorSanitizer;
# already built when the test command ran its sanitizer step) and runs each once over its seeds and
# regression inputs (no mutation): a few seconds, so the test command can run it on every change.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/checked_build.sh" --target fuzz_targets
build="$here/build/asan"
rm -rf "$build/seeds"
"$here/scripts/fuzz_seeds.sh" "$build/seeds" >/dev/null
status=0
for exe in "$build"/fuzz/*_fuzz; do
    t=$(basename "${exe%_fuzz}")
    inputs=("$build/seeds/$t")
    [ -d "$here/fuzz/regressions/$t" ] && inputs+=("$here/fuzz/regressions/$t")
    if ASAN_OPTIONS=detect_leaks=1 "$exe" -runs=0 -timeout=60 -artifact_prefix="$build/" "${inputs[@]}" > "$build/$t.regress.log" 2>&1; then
        echo "fuzz regression $t: ok"
    else
        echo "fuzz regression $t: FAILED (see $build/$t.regress.log)"
        tail -30 "$build/$t.regress.log"
        status=1
    fi
done
exit $status
