#!/usr/bin/env bash
# Configures (once) and builds Talvorandix into the given folder (default: build).
# Usage: scripts/build.sh [build-dir] [build-type] [ninja targets...]
# The build type "Sanitize" is a Debug build under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
type=${2:-Debug}
shift $(( $# > 2 ? 2 : $# )) || true
if [[ ! -f "$dir/build.ninja" ]]; then
    if [[ "$type" == Sanitize ]]; then
        options=(-DCMAKE_BUILD_TYPE=Debug -DTX_SANITIZE=ON)
    else
        options=(-DCMAKE_BUILD_TYPE="$type")
    fi
    # Folders built whole rather than edited file by file compile each library as a few
    # large units, which read the shared Qt headers once per unit instead of once per
    # file. The Debug folder keeps one unit per file, so an edit recompiles only that file.
    if [[ "$type" != Debug ]]; then
        options+=(-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16)
    fi
    cmake -S . -B "$dir" -G Ninja "${options[@]}" >/dev/null
fi
export CCACHE_BASEDIR="$PWD"
# Worktrees of one repository share the cache: hash paths relative to the tree.
export CCACHE_NOHASHDIR=1
ninja -C "$dir" "$@"
