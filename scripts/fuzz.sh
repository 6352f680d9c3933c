#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/, clang with AddressSanitizer and UndefinedBehaviorSanitizer)
# in build-fuzz/ and runs every target for SECONDS seconds (default 15), one after the other.
# Fails when a target finds a crash, a sanitizer report, a leak, a time-out or a broken property.
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]
#
# Each target starts from seeds its own writer makes (build-fuzz/seeds/<target>/) and keeps what
# it finds in build-fuzz/corpus/<target>/, which later runs reuse. Crash artifacts go to
# build-fuzz/artifacts/<target>/; reproduce one with: build-fuzz/fuzz/<target> <artifact file>.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
. scripts/compiler-cache.sh

seconds="${1:-15}"
shift || true
build="$root/build-fuzz"

echo "== build (fuzzers: clang, address,undefined)"
start=$(date +%s)
# A folder configured with another compiler would be reconfigured by CMake without the options
# below; start it afresh instead.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++-14$' "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_C_COMPILER=clang-14 -DZELVOR_BUILD_FUZZERS=ON -DZELVOR_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="-O1" >/dev/null
cmake --build "$build" --target fuzzers -j "$(nproc)"
echo "fuzz: build took $(( $(date +%s) - start )) s"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for program in "$build"/fuzz/*Fuzzer; do
    [ -x "$program" ] && targets+=("$(basename "$program")")
  done
fi

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
failed=()
start=$(date +%s)
for target in "${targets[@]}"; do
  program="$build/fuzz/$target"
  seeds="$build/seeds/$target"
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  rm -rf "$seeds"
  mkdir -p "$corpus" "$artifacts"
  "$program" -write_seeds="$seeds"
  echo "== fuzz $target (${seconds} s)"
  # -timeout: one input may take at most 10 s; -rss_limit_mb: a reader that trusts a declared
  # size fails here instead of paging.
  if ! "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$seeds" \
      >"$build/$target.log" 2>&1; then
    failed+=("$target")
    tail -n 60 "$build/$target.log"
    echo "fuzz: $target FAILED; artifacts in $artifacts, log in $build/$target.log"
  else
    grep -E '^stat::(number_of_executed_units|new_units_added)' "$build/$target.log" \
      | tr '\n' ' ' || true
    echo
  fi
done
echo "fuzz: ${#targets[@]} targets ran for $(( $(date +%s) - start )) s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]}"
  exit 1
fi
