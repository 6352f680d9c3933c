#!/usr/bin/env bash
# Builds ZelvorStudioApp (plain build in build/, no sanitizers), lays out an installation
# with a small example Java application and runs the launcher in it on the machine's JDK
# (found from javac; JDK 17 on Debian 12):
#
#   build/example-installation/bin/ZelvorStudioApp   the launcher
#   build/example-installation/bin/zelvor.jar        the example application
#   build/example-installation/jre -> the JDK        the "embedded" Java runtime
#
# JDK 17 does not know the generational ZGC option of the launcher's option list, so the run
# switches ZGC off with ZELVOR_DISABLE_ZGC (the launcher then uses G1). The settings and
# temporary folders go to build/example-run/ instead of the user's own folders.
# Extra arguments are passed to the launcher after "no-splash".
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
. scripts/compiler-cache.sh

# The JDK: ZELVOR_JDK_HOME when set, else the folder of javac (on the PATH, else Debian's
# alternatives link) after every symbolic link, so any architecture's JDK folder works.
jdk="${ZELVOR_JDK_HOME:-}"
if [ -z "$jdk" ]; then
  javac="$(command -v javac || true)"
  [ -z "$javac" ] && [ -e /etc/alternatives/javac ] && javac=/etc/alternatives/javac
  if [ -z "$javac" ]; then
    echo "run: no javac found: install openjdk-17-jdk-headless or set ZELVOR_JDK_HOME" >&2
    exit 1
  fi
  jdk="$(dirname "$(dirname "$(readlink -f "$javac")")")"
fi
if [ ! -e "$jdk/include/jni.h" ] || [ ! -e "$jdk/lib/server/libjvm.so" ]; then
  echo "run: $jdk is no JDK (jni.h or lib/server/libjvm.so missing); set ZELVOR_JDK_HOME" >&2
  exit 1
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVOR_JDK_HOME="$jdk" >/dev/null
cmake --build build -j "$(nproc)" --target ZelvorStudioApp launcher_example_app

installation="$root/build/example-installation"
rm -rf "$installation"
mkdir -p "$installation/bin"
cp build/launcher/ZelvorStudioApp "$installation/bin/"
cp build/launcher/example/zelvor.jar "$installation/bin/"
ln -s "$jdk" "$installation/jre"

run="$root/build/example-run"
mkdir -p "$run/data" "$run/config" "$run/tmp"
echo "== running $installation/bin/ZelvorStudioApp no-splash $*"
ZELVOR_DISABLE_ZGC=1 XDG_DATA_HOME="$run/data" XDG_CONFIG_HOME="$run/config" TMPDIR="$run/tmp" \
  "$installation/bin/ZelvorStudioApp" no-splash "$@"
