#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite:
#  1. a release build of everything, all tests run under a virtual display (Xvfb);
#  2. the core library's tests again under AddressSanitizer + UndefinedBehaviorSanitizer, and the
#     processor's in-process tests;
#  3. the core library's tests again under ThreadSanitizer;
#  4. every fuzz target once over its seeds and regression inputs (MIRRA_FUZZ_REGRESSION=0 skips it).
#  0. before them, the style check: every C++ file of source/, tests/, bench/ and fuzz/ as
#     clang-format (.clang-format) would write it.
# MIRRA_SANITIZERS=0 skips steps 2 and 3; MIRRA_FORMAT_CHECK=0 skips step 0.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
jobs=${MIRRA_JOBS:-$(nproc)}
status=0
failed=()
# A failed step is named again at the end, with the tests that failed in it, so the last lines of
# the output say what failed.
# The assertions that failed (from ctest's log) are kept for that summary too.
details=()
fail_step() {
    local what="$1" dir="${2:-}"
    status=1
    if [ -n "$dir" ] && [ -s "$dir/Testing/Temporary/LastTestsFailed.log" ]; then
        what="$what: $(cut -d: -f2- "$dir/Testing/Temporary/LastTestsFailed.log" | paste -sd' ')"
        details+=("$(failure_lines "$dir/Testing/Temporary" || true)")
    fi
    failed+=("$what")
}
# For each failed test of a ctest run: its name and, from its output, each line that reports a
# failure (GoogleTest's "Failure", a sanitizer's "ERROR:", a script's "FAIL") with the three lines
# after it; at most 12 lines per test.
failure_lines() {
    local logs="$1"
    cut -d: -f2- "$logs/LastTestsFailed.log" | while read -r name; do
        echo "--- $name"
        awk -v name="$name" '
            $0 ~ "^[0-9]+/[0-9]+ Test: " { inside = ($3 == name) ; after = 0; next }
            inside && /^<end of output>/ { inside = 0 }
            inside && (/Failure$/ || /ERROR:/ || /FAIL/) { after = 4 }
            inside && after > 0 { print; after-- }
        ' "$logs/LastTest.log" | head -12 || true
    done
}

if [ "${MIRRA_FORMAT_CHECK:-1}" != "0" ]; then
    echo "== style check (clang-format)"
    mapfile -t styled < <(cd "$here" && git ls-files -- 'source/*.cpp' 'source/*.h' 'tests/*.cpp' 'tests/*.h' \
                                                       'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h')
    if [ ${#styled[@]} -gt 0 ]; then
        (cd "$here" && clang-format --dry-run --Werror "${styled[@]}") || { echo "STYLE CHECK FAILED: run clang-format -i on the files above"; fail_step "style check"; }
    fi
fi

run_ctest() {
    local name="$1" dir="$2"; shift 2
    (cd "$dir" && ctest --output-on-failure --parallel "$jobs" "$@") || fail_step "$name" "$dir"
}

"$here/scripts/build.sh" "$here/build/test" -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== tests (release build, under Xvfb); ${SECONDS}s so far"
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c "cd '$here/build/test' && ctest --output-on-failure --parallel $jobs" \
    || fail_step "tests (release build)" "$here/build/test"
echo "== interface tests without a display (the window tests skip); ${SECONDS}s so far"
env -u DISPLAY "$here/build/test/tests/ui_tests" --gtest_brief=1 || fail_step "interface tests without a display"

if [ "${MIRRA_SANITIZERS:-1}" != "0" ]; then
    "$here/scripts/build.sh" "$here/build/asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRRA_CORE_ONLY=ON -DMIRRA_SANITIZE=address
    echo "== core tests under AddressSanitizer + UndefinedBehaviorSanitizer; ${SECONDS}s so far"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest "core tests under AddressSanitizer" "$here/build/asan"

    # The processor in-process under the same checkers: create, prepare, destroy, the posted steps
    # and the device detaches (its tests need the interface, so this build has it; only that
    # binary is built).
    cmake -S "$here" -B "$here/build/asan-processor" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRRA_SANITIZE=address
    cmake --build "$here/build/asan-processor" --parallel "$jobs" --target processor_tests
    echo "== processor tests under AddressSanitizer + UndefinedBehaviorSanitizer (Xvfb); ${SECONDS}s so far"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        xvfb-run -a -s "-screen 0 1920x1080x24" "$here/build/asan-processor/tests/processor_tests" --gtest_brief=1 \
        || fail_step "processor tests under AddressSanitizer"

    "$here/scripts/build.sh" "$here/build/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRRA_CORE_ONLY=ON -DMIRRA_SANITIZE=thread
    echo "== core tests under ThreadSanitizer; ${SECONDS}s so far"
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$here/tests/tsan.supp" run_ctest "core tests under ThreadSanitizer" "$here/build/tsan"
fi

if [ "${MIRRA_FUZZ_REGRESSION:-1}" != "0" ]; then
    echo "== fuzz targets over their seeds and regression inputs; ${SECONDS}s so far"
    MIRRA_JOBS=$jobs "$here/scripts/fuzz_regress.sh" || fail_step "fuzz regression"
fi

echo "== done in ${SECONDS}s"
if [ $status -ne 0 ]; then
    for d in "${details[@]}"; do printf '%s\n' "$d" | cut -c1-300; done
    printf 'FAILED: %s\n' "${failed[@]}"
    echo "TESTS FAILED"
fi
exit $status
