# shellcheck shell=bash
# Sourced by the build scripts after scripts/setup.sh, with $root set to the repository root:
# settings for ccache, which CMake puts in front of every compiler when it is installed (top
# CMakeLists.txt).
#
# CCACHE_BASEDIR makes ccache hash (and hand the compiler) paths under the repository root as
# relative ones, and CCACHE_NOHASHDIR leaves the build folder out of the hash, so a clean
# clone in another folder hits what an earlier build on this machine put in the cache.
# Debug information then names the folder of the build that filled the cache entry; file and
# line are right.
# The size limit applies only where neither the environment (CCACHE_MAXSIZE) nor a ccache
# configuration file sets one: a cache that the machine's users share keeps its own limit.
# One full run of scripts/test.sh puts about 0.1 GB into the cache (compressed, line tables
# only) and the main job 20 MB; 3 GB keep many runs and full-debug developer builds besides.
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="${root:?}"
  export CCACHE_NOHASHDIR=1
  if [ -z "${CCACHE_MAXSIZE:-}" ] && ccache --show-config 2>/dev/null | grep -q '^(default) max_size '; then
    export CCACHE_MAXSIZE=3G
  fi
fi
