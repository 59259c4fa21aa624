#!/usr/bin/env bash
# Builds a Release tree (build-release) and times our folder listing, name filter and
# folder-size walk next to the reference tools on the same fixtures, in one run.
# Prints each benchmark's best of several warm runs and the ratio ours / reference
# (below 1.0 means we are faster). Not part of ./test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh build-release Release tx_bench >/dev/null
bench=$PWD/build-release/bench/tx_bench

# Fixtures beside the build, so they share its disk; removed on exit.
fixtures=$(mktemp -d "$PWD/build-release/bench-fixtures-XXXXXX")
trap 'rm -rf "$fixtures"' EXIT
export XDG_CONFIG_HOME=$fixtures/config   # default settings: hidden items off
runs=${BENCH_RUNS:-5}

echo "making fixtures in $fixtures ..."
"$bench" files "$fixtures/list" 100000
"$bench" names "$fixtures/names.txt" 100000
"$bench" tree "$fixtures/tree" 200000

# Wall time of one command in seconds, output discarded.
wall() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }' 
}

# Best of $runs after one warm-up run.
best() {
    "$@" >/dev/null
    local b=
    for _ in $(seq "$runs"); do
        local t
        t=$(wall "$@")
        if [[ -z "$b" ]] || awk -v t="$t" -v b="$b" 'BEGIN { exit !(t < b) }'; then b=$t; fi
    done
    echo "$b"
}

# The filter's own time, as tx_bench reports it (the names are in memory in the app).
best_filter() {
    local b=
    for _ in $(seq "$runs"); do
        local t
        t=$("$bench" filter "$fixtures/names.txt" "$1" | cut -d' ' -f2)
        if [[ -z "$b" ]] || awk -v t="$t" -v b="$b" 'BEGIN { exit !(t < b) }'; then b=$t; fi
    done
    echo "$b"
}

report() {
    printf '%-44s ours %7.3f s   %-28s %7.3f s   ratio %5.2f\n' \
        "$1" "$2" "$3" "$4" "$(awk -v a="$2" -v b="$4" 'BEGIN { print a / b }')"
}

echo
list_ours=$(best "$bench" list "$fixtures/list")
list_ref=$(best ls -l "$fixtures/list")
report "list+sort, 100,000 files" "$list_ours" "ls -l" "$list_ref"

filter_ours=$(best_filter "rsm")
filter_ref=$(best grep -ci 'r.*s.*m' "$fixtures/names.txt")
report "fuzzy filter, 100,000 names" "$filter_ours" "grep -ci 'r.*s.*m'" "$filter_ref"

walk_ours=$(best "$bench" walk "$fixtures/tree")
walk_ref=$(best du -s --apparent-size -x "$fixtures/tree")
report "folder-size walk, 200,000 entries" "$walk_ours" "du -s --apparent-size -x" "$walk_ref"
