#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test; then builds the test programs of the base
# and host libraries again with ThreadSanitizer and runs them. The fuzz targets run apart:
# scripts/fuzz.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh

jobs="$(nproc)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
# Each step's heading carries the minutes and seconds since the start, so CI logs show
# where the time goes.
step() { printf '== %s (at %dm%02ds)\n' "$1" $((SECONDS / 60)) $((SECONDS % 60)); }

step "build (address,undefined)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELVOR_SANITIZE=address \
  -DCMAKE_CXX_FLAGS="-O1" >/dev/null
cmake --build build-asan -j "$jobs"
step "tests (address,undefined)"
# Twice as many tests as cores: many of them wait on child processes, pipes and time-outs.
ctest --test-dir build-asan --output-on-failure -j "$((jobs * 2))" --timeout 300

# ThreadSanitizer runs the programs of the two libraries whose code runs on several threads:
# the base library (threads, pools, pipes, shared memory) and the host library (main loop,
# audio threads, proxies, plug-in thread pools and callbacks). Each program runs its tests in
# one process; the two run side by side.
step "build (thread)"
# Line tables only (-g1): reports name files and lines, and the build takes less time.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELVOR_SANITIZE=thread \
  -DZELVOR_BUILD_BENCHMARKS=OFF -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_CXX_FLAGS_DEBUG="-g1" \
  -DCMAKE_C_FLAGS_DEBUG="-g1" >/dev/null
cmake --build build-tsan -j "$jobs" --target base_core_tests pluginhost_tests
step "tests (thread)"
status=0
(cd build-tsan/base/core/tests && ./base_core_tests --gtest_brief=1) &
base_run=$!
(cd build-tsan/pluginhost/lib/tests && ./pluginhost_tests --gtest_brief=1) || status=$?
wait "$base_run" || status=$?
step "done"
exit "$status"
