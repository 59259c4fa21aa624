#!/usr/bin/env bash
# Times a file pane on a folder of 100,000 files (offscreen platform, real views) next to
# the folder model's own listing of that folder, in one run: opening it in each view
# (list, icons, columns), reading it again with and without every row selected, sorting
# by another column, each keystroke of a filter, and switching views. Prints the best of
# several runs of each figure and its ratio to the listing (the listing is the floor of
# opening; sorting and filtering work on the listing as read and should cost less), and
# selecting: by pattern (about six names in ten), inverting that, selecting all, and the
# data a drag of every row carries; each should cost less than one listing. Then, in
# fresh processes, the memory the pane holds per item once the folder is open and at
# its peak while opening it (resident bytes, allocator trimmed, best of the runs).
# Every keystroke of the filter (typed, then erased) is a line of its own. The opening
# is also set against the same listing with each item's label read as it is read
# ("listing-labels-inline"); "labels-after-open" is what reading them after the rows adds.
# Uses the benchmarks' Release build (bench/release-build.sh). Not part of ./test.sh.
#   bench/pane.sh   (BENCH_FILES: items in the folder; BENCH_RUNS: runs)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(bench/release-build.sh tx_bench tx_pane_bench)
bench=$build/bench/tx_bench
pane=$build/bench/tx_pane_bench

fixtures=$(mktemp -d "$build/bench-fixtures-XXXXXX")
trap 'rm -rf "$fixtures"' EXIT
export XDG_CONFIG_HOME=$fixtures/config XDG_DATA_HOME=$fixtures/data XDG_CACHE_HOME=$fixtures/cache
export QT_QPA_PLATFORM=offscreen
runs=${BENCH_RUNS:-5}
files=${BENCH_FILES:-100000}

echo "making $files files in $fixtures ..."
"$bench" files "$fixtures/list" "$files"

# Each run prints "name wall main-thread-CPU process-CPU" lines (seconds); keep the best
# of each over the runs. Ratios are to the folder model's listing in the same process
# (read before and after the pane's work; the better of the two). The listing reads on up
# to 4 threads; the main-thread column is what the window waits for.
results=$fixtures/results.txt
"$pane" "$fixtures/list" >/dev/null 2>&1   # warm-up
for _ in $(seq "$runs"); do
    "$pane" "$fixtures/list" 2>/dev/null >>"$results"
done
memory=$fixtures/memory.txt
for _ in $(seq "$runs"); do
    "$pane" --memory "$fixtures/list" 2>/dev/null >>"$memory"
    "$pane" --memory-listing "$fixtures/list" 2>/dev/null >>"$memory"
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
    {
        if (!($1 in order)) { order[$1] = n++; names[n-1] = $1 }
        for (c = 2; c <= 4; c++) if (!(($1, c) in best) || $c < best[$1, c]) best[$1, c] = $c
    }
    END {
        printf "%-28s %9s %6s   %9s %6s   %9s %6s\n", "", "wall", "ratio", "main CPU", "ratio", "all CPU", "ratio"
        printf "%-28s %9s\n", "tx_bench list (process)", sprintf("%.3f s", bench_list)
        for (i = 0; i < n; i++) {
            name = names[i]
            line = sprintf("%-28s", name)
            for (c = 2; c <= 4; c++)
                line = line sprintf(" %9s %6.2f  ", sprintf("%.3f s", best[name, c]), best[name, c] / best["listing", c])
            print line
        }
    }' "$results"
awk '
    { if (!($1 in best) || $2 < best[$1]) best[$1] = $2; if (!($1 in order)) { order[$1] = n++; names[n-1] = $1 } }
    END { for (i = 0; i < n; i++) printf "%-36s %6d bytes\n", names[i], best[names[i]] }' "$memory"
