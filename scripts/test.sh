#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test; then builds the test programs again
# with ThreadSanitizer and runs every test except those labelled "jvm" (they start the
# launcher, which loads the JVM: the VM library is not instrumented and its own threads
# report races there).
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
ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 300

step "build (thread)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELVOR_SANITIZE=thread \
  -DZELVOR_BUILD_BENCHMARKS=OFF -DCMAKE_CXX_FLAGS="-O1" >/dev/null
cmake --build build-tsan -j "$jobs" --target zelvor_test_programs
step "tests (thread)"
ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 300 -LE jvm

step "fuzz smoke (clang, libFuzzer, 15 s per target)"
bash scripts/fuzz.sh 15
