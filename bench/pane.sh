#!/usr/bin/env bash
# Times a file pane on a folder of 100,000 files (BENCH_FILES to change) (offscreen platform, real views) next to
# the folder model's own listing of that folder, in one run: opening it, sorting by
# another column, each keystroke of a filter, and switching views. Prints the best of
# several runs of each figure and its ratio to the listing (the listing is the floor of
# opening; sorting and filtering work on the listing as read and should cost less), and
# selecting: by pattern (about six names in ten), inverting that, selecting all, and the
# data a drag of every row carries; each should cost less than one listing.
# Uses a Release build in build-release. Not part of ./test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh build-release Release tx_bench tx_pane_bench >/dev/null
bench=$PWD/build-release/bench/tx_bench
pane=$PWD/build-release/bench/tx_pane_bench

fixtures=$(mktemp -d "$PWD/build-release/bench-fixtures-XXXXXX")
trap 'rm -rf "$fixtures"' EXIT
export XDG_CONFIG_HOME=$fixtures/config XDG_DATA_HOME=$fixtures/data XDG_CACHE_HOME=$fixtures/cache
export QT_QPA_PLATFORM=offscreen
runs=${BENCH_RUNS:-5}
files=${BENCH_FILES:-100000}

echo "making $files files in $fixtures ..."
"$bench" files "$fixtures/list" "$files"

# Each run prints "name seconds" lines; keep the best of each name over the runs.
results=$fixtures/results.txt
"$pane" "$fixtures/list" >/dev/null 2>&1   # warm-up
for _ in $(seq "$runs"); do
    "$pane" "$fixtures/list" 2>/dev/null >>"$results"
done
# The foundation's listing benchmark (a separate process), for reference.
list_best=
for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    "$bench" list "$fixtures/list" >/dev/null
    end=$(date +%s.%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
    if [[ -z "$list_best" ]] || awk -v t="$t" -v b="$list_best" 'BEGIN { exit !(t < b) }'; then list_best=$t; fi
done

echo
echo "$files files; load average: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) processors; best of $runs runs"
awk -v bench_list="$list_best" '
    { if (!($1 in best) || $2 < best[$1]) best[$1] = $2; if (!($1 in order)) { order[$1] = n++; names[n-1] = $1 } }
    END {
        base = best["listing"]
        printf "%-28s %8s   %s\n", "tx_bench list (process)", sprintf("%.3f s", bench_list), ""
        for (i = 0; i < n; i++) {
            name = names[i]
            printf "%-28s %8s   ratio to listing %5.2f\n", name, sprintf("%.3f s", best[name]), best[name] / base
        }
    }' "$results"
