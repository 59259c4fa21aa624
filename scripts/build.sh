#!/usr/bin/env bash
# Configures (once) and builds Talvorandix into the given folder (default: build).
# Usage: scripts/build.sh [build-dir] [build-type] [ninja targets...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
type=${2:-Debug}
shift $(( $# > 2 ? 2 : $# )) || true
if [[ ! -f "$dir/build.ninja" ]]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" >/dev/null
fi
export CCACHE_BASEDIR="$PWD"
# Worktrees of one repository share the cache: hash paths relative to the tree.
export CCACHE_NOHASHDIR=1
ninja -C "$dir" "$@"
