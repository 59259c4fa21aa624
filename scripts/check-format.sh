#!/usr/bin/env bash
# Fails when a tracked .cpp or .h file differs from the layout in .clang-format, and names
# each such file. Fix with: clang-format -i <file>
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
report=$(git ls-files -z '*.cpp' '*.h' \
    | xargs -0 -P "$(nproc)" -n 25 clang-format --dry-run --Werror 2>&1 >/dev/null) || status=$?
if (( status != 0 )); then
    echo "Not formatted as .clang-format says (clang-format -i fixes them):" >&2
    grep -oE '^[^:]+:[0-9]+:[0-9]+: error' <<<"$report" | cut -d: -f1 | sort -u | sed 's/^/  /' >&2 \
        || echo "$report" >&2
    exit 1
fi
