#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite:
#  1. a release build of everything (build/test, CMake's Release), all tests run under a virtual
#     display (Xvfb), then the interface tests again without a display;
#  2. the checked build (build/asan, clang, AddressSanitizer + UndefinedBehaviorSanitizer): every
#     test binary of the release build (core, engine, waveform, processor, interface, end to end,
#     and the plug-in host's over the checked build's own bundles), under Xvfb;
#  3. the same tests again under ThreadSanitizer (build/tsan), under Xvfb;
#  4. every fuzz target once over its seeds and regression inputs, from the checked build
#     (MIRRA_FUZZ_REGRESSION=0 skips it).
#  0. before them, the style check: every C++ file of source/, tests/, bench/ and fuzz/ as
#     clang-format (.clang-format) would write it.
# MIRRA_SANITIZERS=0 skips steps 2 and 3; MIRRA_FORMAT_CHECK=0 skips step 0.
# Each step's time is printed as it starts and in the summary at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
steps=()
step_start=$SECONDS
step_name=""
# Opens a step: closes the one before in the summary of step times.
step() {
    [ -n "$step_name" ] && steps+=("$(printf '%5ds  %s' $((SECONDS - step_start)) "$step_name")")
    step_name="$1"
    step_start=$SECONDS
    echo "== $1; ${SECONDS}s so far"
}

step "set-up"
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
# failure (GoogleTest's "Failure", a script's "FAIL") with the three lines after it, a sanitizer's
# "ERROR:" with the sixteen after it, or a crash report ("*** fatal signal", tests/support/
# crash_report.h) with what follows (the stack that says where, its linker names read by c++filt);
# at most 28 lines per test.
failure_lines() {
    local logs="$1"
    cut -d: -f2- "$logs/LastTestsFailed.log" | while read -r name; do
        echo "--- $name"
        awk -v name="$name" '
            $0 ~ "^[0-9]+/[0-9]+ Test: " { inside = ($3 == name) ; after = 0; next }
            inside && /^<end of output>/ { inside = 0 }
            inside && (/Failure$/ || /FAIL/) && after == 0 { after = 4 }
            inside && /ERROR:/ { after = 17 }
            inside && /^\*\*\* fatal signal/ { after = 27 }
            inside && after > 0 { print; after-- }
        ' "$logs/LastTest.log" | c++filt | head -28 || true
    done
}

if [ "${MIRRA_FORMAT_CHECK:-1}" != "0" ]; then
    step "style check (clang-format)"
    mapfile -t styled < <(cd "$here" && git ls-files -- 'source/*.cpp' 'source/*.h' 'tests/*.cpp' 'tests/*.h' \
                                                       'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h')
    if [ ${#styled[@]} -gt 0 ]; then
        (cd "$here" && clang-format --dry-run --Werror "${styled[@]}") || { echo "STYLE CHECK FAILED: run clang-format -i on the files above"; fail_step "style check"; }
    fi
fi

# ctest starts the tests it knows to be long first, from the times of the last run in that build;
# a fresh build has none and would start the longest ones (a window test of a minute and more)
# last, with the other processors idle behind them. The times of a run on two processors are kept
# in tests/costs/: a build without its own gets them.
seed_test_costs() {
    local dir="$1" costs="$here/tests/costs/$2.txt"
    if [ -f "$costs" ] && [ ! -f "$dir/Testing/Temporary/CTestCostData.txt" ]; then
        mkdir -p "$dir/Testing/Temporary"
        cp "$costs" "$dir/Testing/Temporary/CTestCostData.txt"
    fi
}

# The sanitizer builds compile in the background at the lowest priority while the tests before
# them run: those leave the processors partly idle (waits on the simulated device, on the display
# lock, on time-outs). Each build is waited for before its own tests; its output goes to a log that
# is shown when it fails.
# (It sets bg_pid: a command substitution would start the build in a subshell that cannot wait.)
background_build() {
    local log="$1"; shift
    ( nice -n 19 "$@" > "$log" 2>&1 ) &
    bg_pid=$!
}
wait_build() {
    local pid="$1" log="$2" name="$3"
    if wait "$pid"; then
        return 0
    fi
    tail -60 "$log"
    fail_step "$name (see $log)"
    return 1
}
sanitizers=${MIRRA_SANITIZERS:-1}
fuzz=${MIRRA_FUZZ_REGRESSION:-1}
mkdir -p "$here/build"

step "release build"
"$here/scripts/build.sh" "$here/build/test" -DCMAKE_BUILD_TYPE=Release
checked_pid=""
if [ "$sanitizers" != "0" ]; then
    background_build "$here/build/checked_build.log" "$here/scripts/checked_build.sh"
    checked_pid=$bg_pid
elif [ "$fuzz" != "0" ]; then
    background_build "$here/build/checked_build.log" "$here/scripts/checked_build.sh" --target fuzz_targets
    checked_pid=$bg_pid
fi
step "tests (release build, under Xvfb; the checked build compiles beside them)"
seed_test_costs "$here/build/test" release
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c "cd '$here/build/test' && ctest --output-on-failure --parallel $jobs" \
    || fail_step "tests (release build)" "$here/build/test"
step "interface tests without a display (the window tests skip)"
env -u DISPLAY "$here/build/test/tests/ui_tests" --gtest_brief=1 || fail_step "interface tests without a display"

checked_ok=0
if [ -n "$checked_pid" ]; then
    step "rest of the checked build (clang, AddressSanitizer + UndefinedBehaviorSanitizer, fuzz targets)"
    wait_build "$checked_pid" "$here/build/checked_build.log" "checked build" && checked_ok=1
fi

if [ "$sanitizers" != "0" ]; then
    background_build "$here/build/tsan_build.log" "$here/scripts/build.sh" "$here/build/tsan" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRRA_SANITIZE=thread
    tsan_pid=$bg_pid
    if [ $checked_ok -eq 1 ]; then
        # The window tests and the processor's editor need a display: the whole run is under Xvfb.
        # A freed block's first 4 KiB are overwritten: a stream used after fclose (its FILE freed
        # inside the C library, which is not instrumented) then fails at once, where it stops.
        step "all tests under AddressSanitizer + UndefinedBehaviorSanitizer (the ThreadSanitizer build compiles beside them)"
        seed_test_costs "$here/build/asan" asan
        ASAN_OPTIONS=detect_leaks=1:max_free_fill_size=4096 UBSAN_OPTIONS=print_stacktrace=1 \
            LSAN_OPTIONS="suppressions=$here/tests/lsan.supp" \
            xvfb-run -a -s "-screen 0 1920x1080x24" bash -c "cd '$here/build/asan' && ctest --output-on-failure --parallel $jobs" \
            || fail_step "tests under AddressSanitizer" "$here/build/asan"
    fi
    step "rest of the ThreadSanitizer build"
    if wait_build "$tsan_pid" "$here/build/tsan_build.log" "ThreadSanitizer build"; then
        step "all tests under ThreadSanitizer"
        seed_test_costs "$here/build/tsan" tsan
        TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$here/tests/tsan.supp" \
            xvfb-run -a -s "-screen 0 1920x1080x24" bash -c "cd '$here/build/tsan' && ctest --output-on-failure --parallel $jobs" \
            || fail_step "tests under ThreadSanitizer" "$here/build/tsan"
    fi
fi

if [ "$fuzz" != "0" ] && [ $checked_ok -eq 1 ]; then
    step "fuzz targets over their seeds and regression inputs"
    MIRRA_JOBS=$jobs "$here/scripts/fuzz_regress.sh" || fail_step "fuzz regression"
fi
step "end"
printf '%s\n' "step times:" "${steps[@]}"

echo "== done in ${SECONDS}s"
if [ $status -ne 0 ]; then
    for d in "${details[@]}"; do printf '%s\n' "$d" | cut -c1-300; done
    printf 'FAILED: %s\n' "${failed[@]}"
    echo "TESTS FAILED"
fi
exit $status
