#!/usr/bin/env bash
# Builds the fuzz targets (clang 14, AddressSanitizer + UndefinedBehaviorSanitizer) and runs a
# campaign: every target (or the ones named) for SECONDS seconds each on JOBS workers, starting
# from the generated seeds and the regression inputs. New corpus entries go to build/fuzz-corpus/.
# Usage: scripts/fuzz.sh [SECONDS] [target...]     (default 600 s; MIRRA_FUZZ_JOBS, default 4)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
shift || true
jobs=${MIRRA_FUZZ_JOBS:-4}
build="$here/build/fuzz"
"$here/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
    -DCMAKE_CXX_COMPILER=clang++-14 -DMIRRA_CORE_ONLY=ON -DMIRRA_TESTS=OFF -DMIRRA_FUZZ=ON
seeds="$build/seeds"
[ -d "$seeds/wav" ] || "$here/scripts/fuzz_seeds.sh" "$seeds" >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for exe in "$build"/fuzz/*_fuzz; do targets+=("$(basename "${exe%_fuzz}")"); done
fi
status=0
for t in "${targets[@]}"; do
    corpus="$here/build/fuzz-corpus/$t"
    mkdir -p "$corpus" "$here/fuzz/regressions/$t"
    log="$build/$t.log"
    echo "== $t for ${seconds}s on $jobs workers"
    (cd "$build" && ASAN_OPTIONS=detect_leaks=1 "./fuzz/${t}_fuzz" -max_total_time="$seconds" -jobs="$jobs" \
        -workers="$jobs" -timeout=30 -rss_limit_mb=4096 -artifact_prefix="$build/" -print_final_stats=1 \
        "$corpus" "$seeds/$t" "$here/fuzz/regressions/$t" > "$log" 2>&1) || status=1
    cat "$build"/fuzz-*.log 2>/dev/null | grep -E "stat::number_of_executed_units|stat::average_exec_per_sec|ERROR|oracle failed" | sort | uniq -c | head -20 || true
    rm -f "$build"/fuzz-*.log
done
exit $status
