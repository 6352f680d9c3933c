#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test; then builds the test programs of the base
# and host libraries again with ThreadSanitizer and runs them. The fuzz targets run apart:
# scripts/fuzz.sh.
#
# Every step runs even when an earlier one failed. The output ends with the failed tests, one
# a line with the run they failed in, and then one line "N passed, N failed". A build that
# fails counts as one failure (its tests cannot run); a test program that ends before it has
# reported its last test counts that test as failed. The exit code is 0 only when nothing
# failed.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root" || exit
bash scripts/setup.sh || exit
. scripts/compiler-cache.sh

jobs="$(nproc)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
# Each step's heading carries the minutes and seconds since the start, so CI logs show
# where the time goes.
step() { printf '== %s (at %dm%02ds)\n' "$1" $((SECONDS / 60)) $((SECONDS % 60)); }

passed=0
failed=()

# ctest's JUnit file: one <testcase> element per test with status="run" (passed), "fail",
# "notrun" or "disabled". ctest counts a test that could not start as failed; those are in
# its LastTestsFailed.log, whose lines are "NUMBER:NAME".
count_ctest_results() {  # RUN_NAME JUNIT_FILE TEST_FOLDER CTEST_EXIT_CODE
  local run="$1" junit="$2" folder="$3" code="$4" name before
  before=${#failed[@]}
  if [ -f "$junit" ]; then
    passed=$((passed + $(grep -c '<testcase .*status="run"' "$junit")))
  fi
  if [ -f "$folder/Testing/Temporary/LastTestsFailed.log" ]; then
    while IFS= read -r name; do
      failed+=("${name#*:} ($run)")
    done < "$folder/Testing/Temporary/LastTestsFailed.log"
  fi
  if [ "$code" -ne 0 ] && [ ${#failed[@]} -eq "$before" ]; then
    failed+=("ctest ($run): ended with exit code $code")
  fi
}

# A gtest program's own output: "[       OK ] NAME (N ms)" or "[  FAILED  ] NAME (N ms)" for
# each test, where a failed parameterised test adds ", where GetParam() = ..." to its name
# (the closing list repeats the failures without the time). A test that started
# ("[ RUN      ] NAME") and never reported ended the program.
count_gtest_results() {  # RUN_NAME LOG_FILE PROGRAM_EXIT_CODE PROGRAM
  local run="$1" log="$2" code="$3" program="$4" name before last_started
  before=${#failed[@]}
  passed=$((passed + $(grep -c '^\[       OK \] ' "$log")))
  while IFS= read -r name; do
    failed+=("$name ($run)")
  done < <(sed -n 's/^\[  FAILED  \] \([^ ,]*\)\(, where .*\)\{0,1\} ([0-9]* ms)$/\1/p' "$log")
  last_started="$(sed -n 's/^\[ RUN      \] //p' "$log" | tail -n 1)"
  if [ -n "$last_started" ] &&
    ! grep -q -F -e "[       OK ] $last_started (" -e "[  FAILED  ] $last_started (" \
      -e "[  FAILED  ] $last_started, where " -e "[  SKIPPED ] $last_started (" "$log"; then
    failed+=("$last_started ($run): $program ended in this test with exit code $code")
  elif [ "$code" -ne 0 ] && [ ${#failed[@]} -eq "$before" ]; then
    failed+=("$program ($run): ended with exit code $code")
  fi
}

# What a reader of a gtest program's log needs: the lines of each failed test in full, from its
# "[ RUN      ]" line to its "[  FAILED  ]" line (or to the end of the log for the test the
# program ended in), and whatever the program printed outside any test, such as a sanitizer
# report at exit. The lines of passed and skipped tests go, with all they printed (the crash
# tests' child processes report their deliberate faults there), and so does gtest's own framing;
# one line counts the passes.
show_gtest_log() {  # RUN_NAME LOG_FILE PROGRAM
  local run="$1" log="$2" program="$3"
  awk '
    /^\[ RUN      \] / { inside = 1; lines = $0 "\n"; next }
    inside && /^\[       OK \] / { inside = 0; lines = ""; next }
    inside && /^\[  SKIPPED \] / { inside = 0; lines = ""; next }
    inside && /^\[  FAILED  \] / { printf "%s%s\n", lines, $0; inside = 0; lines = ""; next }
    inside { lines = lines $0 "\n"; next }
    /^\[(==========|----------|  PASSED  |  FAILED  |  SKIPPED )\] / { next }
    /^Running main\(\) from / || /^Note: Google Test filter = / || /^ *[0-9]+ FAILED TESTS?$/ { next }
    /^[[:space:]]*$/ { next }
    { print }
    END { printf "%s", lines }
  ' "$log"
  echo "$program ($run): $(grep -c '^\[       OK \] ' "$log") passed"
}

# Both builds keep line tables only (-g1): sanitizer reports still name files and lines, and
# there is far less debug information to write, cache and link.
#
# The two builds use the two compilers the tree must build with: the AddressSanitizer build,
# which builds every target, with clang 14; the ThreadSanitizer build (and the main job) with
# g++ 12. Where C++ leaves a choice to the compiler (which units instantiate a template's
# virtual members, say), the two choose differently, so code that builds with one only fails
# here. A folder configured with another compiler is started afresh: CMake cannot change the
# compiler of a configured folder and would drop the options below.
asan_compiler=clang++-14
if [ -f build-asan/CMakeCache.txt ] &&
  ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=.*$asan_compiler\$" build-asan/CMakeCache.txt; then
  rm -rf build-asan
fi
step "build (address,undefined; $asan_compiler)"
if cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELVOR_SANITIZE=address \
    -DCMAKE_CXX_COMPILER="$asan_compiler" -DCMAKE_C_COMPILER=clang-14 \
    -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DCMAKE_C_FLAGS_DEBUG="-g1" >/dev/null &&
  cmake --build build-asan -j "$jobs"; then
  step "tests (address,undefined)"
  rm -f build-asan/Testing/Temporary/LastTestsFailed.log build-asan/test-results.xml
  # Twice as many tests as cores: many of them wait on child processes, pipes and time-outs.
  code=0
  ctest --test-dir build-asan --output-on-failure -j "$((jobs * 2))" --timeout 300 \
    --output-junit "$root/build-asan/test-results.xml" || code=$?
  count_ctest_results "address,undefined" build-asan/test-results.xml build-asan "$code"
else
  failed+=("build (address,undefined)")
fi

# ThreadSanitizer runs the programs of the two libraries whose code runs on several threads:
# the base library (threads, pools, pipes, shared memory) and the host library (main loop,
# audio threads, proxies, plug-in thread pools and callbacks), and the tests of the tool
# actions whose sessions have a command thread of their own (the metadata service, the state
# converter), which run the ThreadSanitizer build of the host program. Each program runs its
# tests in one process; they run side by side, each writing to a log of its own that is shown
# when all have ended (show_gtest_log).
tsan_compiler=g++
if [ -f build-tsan/CMakeCache.txt ] &&
  ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=.*$tsan_compiler\$" build-tsan/CMakeCache.txt; then
  rm -rf build-tsan
fi
step "build (thread; $tsan_compiler)"
if cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELVOR_SANITIZE=thread \
    -DCMAKE_CXX_COMPILER="$tsan_compiler" -DCMAKE_C_COMPILER=gcc \
    -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DCMAKE_C_FLAGS_DEBUG="-g1" >/dev/null &&
  cmake --build build-tsan -j "$jobs" --target base_core_tests pluginhost_tests pluginhost_app_tests; then
  step "tests (thread)"
  programs=(base/core/tests/base_core_tests pluginhost/lib/tests/pluginhost_tests
    pluginhost/app/tests/pluginhost_app_tests)
  filters=("*" "*" "MetadataService*:StateConverterSession*")
  pids=()
  for i in "${!programs[@]}"; do
    program="${programs[$i]}"
    (cd "build-tsan/$(dirname "$program")" &&
      exec "./$(basename "$program")" --gtest_filter="${filters[$i]}" >"$(basename "$program").log" 2>&1) &
    pids+=($!)
  done
  for i in "${!programs[@]}"; do
    code=0
    wait "${pids[$i]}" || code=$?
    log="build-tsan/${programs[$i]}.log"
    show_gtest_log "thread" "$log" "$(basename "${programs[$i]}")"
    count_gtest_results "thread" "$log" "$code" "$(basename "${programs[$i]}")"
  done
else
  failed+=("build (thread)")
fi

step "done"
if [ ${#failed[@]} -gt 0 ]; then
  echo "Failed:"
  printf '  %s\n' "${failed[@]}"
fi
echo "$passed passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
