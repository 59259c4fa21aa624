#!/usr/bin/env bash
# The folder comparison beside `rsync -an --delete` on the same two trees of 100,000
# files each (1,000 folders of 100), of which a few hundred differ: changed sizes, changed
# times, files only on one side. Both tools read metadata only, on a warm cache. Ours
# walks the two sides on two threads; rsync runs its sender and receiver as two
# processes. Runs alternate which tool goes first; the best and the median time of each
# are printed. The ratio is our time over rsync's (1.00 = as fast; the goal is at most 1.2).
# Files hold a few bytes each. Both tools' lists of differing files are checked to be
# the same.
#   bench/compare.sh [work folder on the disk to measure]   (default: the Release build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(bench/release-build.sh tx_compare_bench)
bench=$build/bench/tx_compare_bench
command -v rsync >/dev/null || { echo "rsync is not installed"; exit 1; }

work=$(mktemp -d "${1:-$build}/tx-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
runs=${BENCH_RUNS:-5}

echo "making two trees of 100,000 files in $work ..."
mkdir -p "$work/left"
for d in $(seq -w 0 999); do
    mkdir "$work/left/d$d"
    (cd "$work/left/d$d" && for f in $(seq 0 99); do echo "content of $d/$f" >"file $f.txt"; done)
done
cp -a "$work/left" "$work/right"
# 300 differences: 100 sizes, 100 times, 50 files only left, 50 only right.
for i in $(seq 0 99); do
    echo changed >>"$work/right/d$(printf %03d $((i * 7)))/file $i.txt"
    touch -d '2001-01-01' "$work/right/d$(printf %03d $((i * 9 % 1000)))/file $((i + 1)).txt"
done
for i in $(seq 0 49); do
    rm "$work/right/d$(printf %03d $((i * 13 % 1000)))/file 50.txt"
    touch "$work/right/d$(printf %03d $((i * 11 % 1000)))/extra $i.txt"
done

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", b - a }'; }
best() { printf '%s\n' "$@" | sort -g | head -1; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ours_run() { "$bench" "$work/left" "$work/right"; }
rsync_run() { rsync -an --delete --out-format='%n' "$work/left/" "$work/right/"; }

# Warm both trees and check both tools find the same differing files (folders, whose
# times the changes touched, left out of both lists).
files_only() {
    while IFS= read -r p; do
        [[ -d "$work/left/$p" || -d "$work/right/$p" ]] || echo "$p"
    done | sort
}
ours_files=$("$bench" --paths "$work/left" "$work/right" | files_only)
rsync_files=$(rsync_run | sed -e 's/^deleting //' -e 's:/$::' | files_only)
echo "ours:  $(ours_run); $(grep -c . <<<"$ours_files") differing files"
echo "rsync: $(grep -c . <<<"$rsync_files") differing files"
[[ "$ours_files" == "$rsync_files" ]] || { echo "the tools found different files:"; diff <(echo "$ours_files") <(echo "$rsync_files") | head; exit 1; }
ours=() theirs=()
for run in $(seq 1 "$runs"); do
    if (( run % 2 )); then
        t0=$(now); ours_run >/dev/null; t1=$(now); ours+=("$(elapsed "$t0" "$t1")")
        t0=$(now); rsync_run >/dev/null; t1=$(now); theirs+=("$(elapsed "$t0" "$t1")")
    else
        t0=$(now); rsync_run >/dev/null; t1=$(now); theirs+=("$(elapsed "$t0" "$t1")")
        t0=$(now); ours_run >/dev/null; t1=$(now); ours+=("$(elapsed "$t0" "$t1")")
    fi
done
o=$(best "${ours[@]}"); r=$(best "${theirs[@]}")
om=$(median "${ours[@]}"); rm_=$(median "${theirs[@]}")
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) processors; best and median of $runs alternating rounds"
awk -v o="$o" -v r="$r" -v om="$om" -v rm="$rm_" \
    'BEGIN { printf "compare 2 x 100,000 files   best:   ours %.3f s (2 threads)   rsync -an --delete %.3f s   ratio %.2f\n", o, r, o / r
             printf "                            median: ours %.3f s (2 threads)   rsync -an --delete %.3f s   ratio %.2f\n", om, rm, om / rm }'
