#!/usr/bin/env bash
# Installs what the program needs, builds it optimised in build-release (the folder the
# benchmarks share) and starts Talvorandix with the given arguments. The first build
# takes several minutes; its progress is shown, and a failed build names the failing
# step and keeps its whole log.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/deps.sh" run
dir="$here/build-release"
log="$dir/build.log"
mkdir -p "$dir"
echo "Building Talvorandix (Release) in $dir…"
if ! "$here/scripts/build-progress.sh" "$log" "$here/scripts/build.sh" "$dir" Release talvorandix; then
    echo "The build failed. Its last lines:" >&2
    grep -E -A12 '^FAILED:|CMake Error' "$log" | head -40 >&2 || tail -n 25 "$log" >&2
    echo "Whole log: $log" >&2
    exit 1
fi
exec "$dir/talvorandix" "$@"
