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
#  0. before them, the set-up (scripts/setup.sh --tests) and the style check: every C++ file of
#     source/, tests/, bench/ and fuzz/ as clang-format (.clang-format) would write it.
# MIRRA_SANITIZERS=0 skips steps 2 and 3; MIRRA_FORMAT_CHECK=0 skips the style check.
# Each step's time is printed as it starts and in the summary at the end. A step that fails does
# not end the run: the steps that do not need it still run, and the summary, the last lines of the
# output, names every failed step with its failed tests and every step that could not run.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

# The whole run takes no arguments: --help says what it does, anything else is refused before any
# set-up or build starts.
if [ $# -gt 0 ]; then
    if [ $# -eq 1 ] && { [ "$1" = "--help" ] || [ "$1" = "-h" ]; }; then
        cat <<'HELP'
Usage: scripts/test.sh    (no arguments)

Sets up the packages (scripts/setup.sh --tests), then runs, in order:
  0. the style check: every C++ file of source/, tests/, bench/, fuzz/ as clang-format 14 writes it;
  1. build/test (Release): every test under Xvfb, then the interface tests without a display;
  2. build/asan (clang, AddressSanitizer + UndefinedBehaviorSanitizer): the same test binaries;
  3. build/tsan (ThreadSanitizer): the same test binaries;
  4. every fuzz target once over its seeds and saved inputs.
A failed step does not stop the run; the last lines name every failed step and test.

Environment: MIRRA_FORMAT_CHECK=0 skips step 0, MIRRA_SANITIZERS=0 steps 2 and 3,
MIRRA_FUZZ_REGRESSION=0 step 4; MIRRA_JOBS=N sets the parallel jobs (default: every processor).

One test or a few, by hand (README.md, "Tests"): build only the test binary that holds them:
  cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Release
  cmake --build build/test --target <binary, e.g. core_tests> -j 3
  cd build/test && xvfb-run -a -s "-screen 0 1920x1080x24" ctest -R <regex> --output-on-failure
HELP
        exit 0
    fi
    echo "scripts/test.sh: takes no arguments (given: $*); scripts/test.sh --help says what it runs" >&2
    exit 2
fi
steps=()
step_start=$SECONDS
step_name=""
status=0
failed=()  # each failed step, with the tests that failed in it
skipped=() # each step that did not run because a step before it failed
# The assertions that failed (from the tests' logs) are kept for the summary too.
details=()

# Opens a step: closes the one before in the summary of step times.
step() {
    [ -n "$step_name" ] && steps+=("$(printf '%5ds  %s' $((SECONDS - step_start)) "$step_name")")
    step_name="$1"
    step_start=$SECONDS
    [ "$1" = "end" ] || echo "== $1; ${SECONDS}s so far"
}

# The summary: it runs however the script ends (a failed step, an error of the script itself, an
# interrupt), so the last lines always say what failed.
finish() {
    local rc=$?
    trap - EXIT
    # An interrupt (status above 128) is named even after a failed step, and is the exit status.
    if [ $rc -ne 0 ] && { [ $status -eq 0 ] || [ $rc -gt 128 ]; }; then
        failed+=("the test command itself ended with status $rc during the step \"$step_name\"")
        status=1
    fi
    step "end"
    printf '%s\n' "step times:" "${steps[@]}"
    echo "== done in ${SECONDS}s"
    if [ $status -ne 0 ]; then
        local d
        for d in "${details[@]}"; do [ -n "$d" ] && printf '%s\n' "$d" | cut -c1-300; done
        [ ${#skipped[@]} -eq 0 ] || printf 'NOT RUN: %s\n' "${skipped[@]}"
        printf 'FAILED: %s\n' "${failed[@]}"
        echo "TESTS FAILED"
    fi
    [ $rc -gt 128 ] && exit $rc
    exit $status
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A failed step is named again at the end: with the tests ctest recorded as failed in DIR (when
# given), each with the lines of its output that say why.
fail_step() {
    local what="$1" dir="${2:-}"
    status=1
    if [ -n "$dir" ]; then
        if [ -s "$dir/Testing/Temporary/LastTestsFailed.log" ]; then
            what="$what: $(cut -d: -f2- "$dir/Testing/Temporary/LastTestsFailed.log" | paste -sd' ')"
            details+=("$(failure_lines "$dir/Testing/Temporary" || true)")
        else
            what="$what: ctest recorded no failed test (it could not run them, see above)"
        fi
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
# Runs ctest in DIR under Xvfb (the environment before it as given) and names its failures.
run_ctest() {
    local what="$1" dir="$2"
    shift 2
    # A list left by an earlier run must not be taken for this run's.
    rm -f "$dir/Testing/Temporary/LastTestsFailed.log"
    env "$@" xvfb-run -a -s "-screen 0 1920x1080x24" bash -c "cd '$dir' && ctest --output-on-failure --parallel $jobs" \
        || fail_step "$what" "$dir"
}

jobs=${MIRRA_JOBS:-$(nproc)}
step "set-up (scripts/setup.sh --tests)"
"$here/scripts/setup.sh" --tests || fail_step "set-up (scripts/setup.sh --tests: packages missing, see above)"

if [ "${MIRRA_FORMAT_CHECK:-1}" != "0" ]; then
    step "style check (clang-format)"
    mapfile -t styled < <(cd "$here" && git ls-files -- 'source/*.cpp' 'source/*.h' 'tests/*.cpp' 'tests/*.h' \
                                                       'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h')
    if [ ${#styled[@]} -gt 0 ]; then
        style_log="$here/build/style_check.log"
        mkdir -p "$here/build"
        (cd "$here" && clang-format --dry-run --Werror "${styled[@]}") > "$style_log" 2>&1
        style_status=$?
        cat "$style_log"
        if [ $style_status -ne 0 ]; then
            # The files clang-format would change ("FILE:LINE:COL: error: ..."), else its own complaint.
            unstyled=$(grep -oE '^[^:]+\.(cpp|h):[0-9]+:[0-9]+: error' "$style_log" | cut -d: -f1 | sort -u | paste -sd' ')
            echo "STYLE CHECK FAILED: run clang-format -i on the files above"
            fail_step "style check: ${unstyled:-clang-format ended with status $style_status} (run clang-format -i on them)"
        fi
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
release_ok=1
"$here/scripts/build.sh" "$here/build/test" -DCMAKE_BUILD_TYPE=Release || { release_ok=0; fail_step "release build"; }
checked_pid=""
if [ "$sanitizers" != "0" ]; then
    background_build "$here/build/checked_build.log" "$here/scripts/checked_build.sh"
    checked_pid=$bg_pid
elif [ "$fuzz" != "0" ]; then
    background_build "$here/build/checked_build.log" "$here/scripts/checked_build.sh" --target fuzz_targets
    checked_pid=$bg_pid
fi
if [ $release_ok -eq 1 ]; then
    step "tests (release build, under Xvfb; the checked build compiles beside them)"
    seed_test_costs "$here/build/test" release
    run_ctest "tests (release build)" "$here/build/test"
    step "interface tests without a display (the window tests skip)"
    ui_log="$here/build/ui_tests_without_display.log"
    env -u DISPLAY "$here/build/test/tests/ui_tests" --gtest_brief=1 2>&1 | tee "$ui_log"
    ui_status=${PIPESTATUS[0]}
    if [ "$ui_status" -ne 0 ]; then
        # GoogleTest names each failed test twice ("[  FAILED  ] Suite.Test (N ms)" as it ends and in
        # the list at the end; "Suite.Test/1, where GetParam() = ..." for a parameter); a crash names
        # none.
        ui_failed=$(awk '/^\[  FAILED  \] [^ ]+\.[^ ]+/ { sub(/,$/, "", $4); print $4 }' "$ui_log" | sort -u | paste -sd' ')
        ui_why=$(grep -A3 -E 'Failure$|^\*\*\* fatal signal' "$ui_log" | head -28)
        details+=("$(printf -- '--- ui_tests without a display\n%s' "${ui_why:-$(tail -5 "$ui_log")}")")
        fail_step "interface tests without a display: ${ui_failed:-no test named as failed: ui_tests ended with status $ui_status} (see $ui_log)"
    fi
else
    skipped+=("tests (release build) and the interface tests without a display: the release build failed")
fi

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
        # The leak check's tracer is kept off the dynamic TLS blocks (intercept_tls_get_addr=0):
        # clang 14's runtime takes a block whose address is 16 past a page boundary for one with
        # the header of a glibc older than 2.25, reads a made-up range in front of it, and the
        # tracer dies at exit with "Tracer caught signal 11" after every test passed. Where a
        # block lands is chance, so a binary that loads the plug-in's bundle (which has
        # thread_local variables) failed or passed with the layout. The program's own thread_local
        # variables hold flags, counters and pointers to objects on a stack: nothing that keeps a
        # heap block alive.
        step "all tests under AddressSanitizer + UndefinedBehaviorSanitizer (the ThreadSanitizer build compiles beside them)"
        seed_test_costs "$here/build/asan" asan
        run_ctest "tests under AddressSanitizer" "$here/build/asan" \
            ASAN_OPTIONS=detect_leaks=1:max_free_fill_size=4096:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1 \
            LSAN_OPTIONS="suppressions=$here/tests/lsan.supp"
    else
        skipped+=("tests under AddressSanitizer: the checked build failed")
    fi
    step "rest of the ThreadSanitizer build"
    if wait_build "$tsan_pid" "$here/build/tsan_build.log" "ThreadSanitizer build"; then
        step "all tests under ThreadSanitizer"
        seed_test_costs "$here/build/tsan" tsan
        run_ctest "tests under ThreadSanitizer" "$here/build/tsan" \
            TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$here/tests/tsan.supp"
    else
        skipped+=("tests under ThreadSanitizer: the ThreadSanitizer build failed")
    fi
fi

if [ "$fuzz" != "0" ]; then
    if [ $checked_ok -eq 1 ]; then
        step "fuzz targets over their seeds and regression inputs"
        fuzz_log="$here/build/fuzz_regression.log"
        MIRRA_JOBS=$jobs "$here/scripts/fuzz_regress.sh" 2>&1 | tee "$fuzz_log"
        fuzz_status=${PIPESTATUS[0]}
        if [ "$fuzz_status" -ne 0 ]; then
            fuzz_failed=$(sed -n 's/^fuzz regression \([^ ]*\): FAILED.*/\1/p' "$fuzz_log" | paste -sd' ')
            fail_step "fuzz regression: ${fuzz_failed:-no target named as failed: scripts/fuzz_regress.sh ended with status $fuzz_status} (see $fuzz_log)"
        fi
    else
        skipped+=("fuzz regression: the checked build failed")
    fi
fi
exit $status
