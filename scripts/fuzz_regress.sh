#!/usr/bin/env bash
# Builds the fuzz targets and runs each once over its seeds and regression inputs (no mutation):
# a few seconds, so the test command can run it on every change.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build/fuzz"
"$here/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
    -DCMAKE_CXX_COMPILER=clang++-14 -DMIRRA_CORE_ONLY=ON -DMIRRA_TESTS=OFF -DMIRRA_FUZZ=ON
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
