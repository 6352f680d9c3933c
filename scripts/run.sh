#!/usr/bin/env bash
# The main job: tests the machine's CLAP plug-ins (Debian's zam-plugins in /usr/lib/clap) the
# way the workstation's engine uses them. Installs what is missing, builds the plug-in host
# (plain build in build/, no sanitizers) and runs
#
#   ZelvorPluginHost-X64-AVX2 test /usr/lib/clap
#
# in build/plugin-test/: every plug-in gets a host process of its own, an instance, half a
# second of audio, a saved preset and its programs. The report is printed and kept in
# build/plugin-test/test-results.txt; the exit code is the number of failed plug-ins.
# Another file or folder can be given as the argument; a relative one is read against the
# folder this script was called from.
set -euo pipefail
target="${1:-/usr/lib/clap}"
# The script changes folder below, so a relative argument is made absolute first.
case "$target" in
  /*) ;;
  *) target="$PWD/$target" ;;
esac
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
. scripts/compiler-cache.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target ZelvorPluginHost-X64-AVX2

work="$root/build/plugin-test"
mkdir -p "$work"
cd "$work"
echo "== running ZelvorPluginHost-X64-AVX2 test $target"
status=0
"$root/build/pluginhost/app/ZelvorPluginHost-X64-AVX2" test "$target" || status=$?
echo "== the report is in $work/test-results.txt (failed plug-ins: $status)"
exit "$status"
