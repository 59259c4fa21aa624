#!/usr/bin/env bash
# Builds the named targets in the optimised tree (build-release, shared with ./run.sh and
# ./test.sh, configured the same way through scripts/build.sh) and prints that tree's
# folder; on failure the build log goes to standard error.
#   build=$("$root/bench/release-build.sh" TARGET...)   (TX_BENCH_BUILD: another tree)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TX_BENCH_BUILD:-$root/build-release}
log=$build/bench-build.log
mkdir -p "$build"
# Three jobs keep the machine usable while a benchmark's build runs.
"$root/scripts/build.sh" "$build" Release -j3 "$@" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
echo "$build"
