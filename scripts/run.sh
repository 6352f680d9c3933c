#!/usr/bin/env bash
# The main job: tests the machine's plug-ins of all three formats (Debian's zam-plugins: CLAP in
# /usr/lib/clap, VST 3 in /usr/lib/vst3, VST 2 in /usr/lib/vst) the way the workstation's engine
# uses them. Installs what is missing, builds the plug-in host (plain build in build/, no
# sanitizers) and runs, for each folder,
#
#   ZelvorPluginHost-X64-AVX2 test FOLDER
#
# in a folder of its own under build/plugin-test/: every plug-in gets a host process of its
# own, an instance, its editor, half a second of audio, a saved preset and its programs. Each
# report is printed and kept in build/plugin-test/<folder name>/test-results.txt; the exit code
# is the number of failed plug-ins of all runs (at most 255). Other files or folders can be
# given as the arguments; a relative one is read against the folder this script was called
# from.
set -euo pipefail
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(/usr/lib/clap /usr/lib/vst3 /usr/lib/vst)
# The script changes folder below, so relative arguments are made absolute first.
for i in "${!targets[@]}"; do
  case "${targets[$i]}" in
    /*) ;;
    *) targets[$i]="$PWD/${targets[$i]}" ;;
  esac
done
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
. scripts/compiler-cache.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target ZelvorPluginHost-X64-AVX2

failed=0
summary=()
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  work="$root/build/plugin-test/$((i + 1))-$(basename "$target")"
  mkdir -p "$work"
  echo "== running ZelvorPluginHost-X64-AVX2 test $target"
  status=0
  (cd "$work" && "$root/build/pluginhost/app/ZelvorPluginHost-X64-AVX2" test "$target") || status=$?
  failed=$((failed + status))
  summary+=("$target: $status failed, report in $work/test-results.txt")
done
echo "== summary"
printf '   %s\n' "${summary[@]}"
[ "$failed" -le 255 ] || failed=255
exit "$failed"
