#!/usr/bin/env bash
# Builds the benchmarks' Release tree (bench/release-build.sh) and times our folder listing, name filter and
# folder-size walk next to the reference tools on the same fixtures, in one run.
# Every round runs ours and the reference in turn, which one goes first alternating
# between rounds (the second of a pair finds caches the first one warmed). Prints the
# best of the rounds for each, the ratio ours / reference (below 1.0 means we are
# faster) and the threads each side uses. The listing is also set against the least
# any listing does: readdir + fstatat + a byte-order sort, on one thread and on as many
# threads as ours, as a plain program without Qt (tx_floor). The filter is timed as a
# whole process on both sides (reading the names included). Ends with the peak memory
# per item of our listing beside that of ls -l, both the maximum resident size of the
# process over the items. Not part of ./test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
source "$PWD/bench/pair-args.sh"
build=$(bench/release-build.sh tx_bench tx_floor)
bench=$build/bench/tx_bench
floor=$build/bench/tx_floor

# Fixtures beside the build, so they share its disk; removed on exit.
fixtures=$(mktemp -d "$build/bench-fixtures-XXXXXX")
trap 'rm -rf "$fixtures"' EXIT
export XDG_CONFIG_HOME=$fixtures/config   # default settings: hidden items off
runs=${BENCH_RUNS:-5}
files=${BENCH_FILES:-100000}
# Listing, sorting and the size walk share their work among up to 4 threads.
ours_threads=$(($(nproc) < 4 ? $(nproc) : 4))

echo "making fixtures in $fixtures ..."
"$bench" files "$fixtures/list" "$files"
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

min() { awk -v t="$1" -v b="$2" 'BEGIN { print (b == "" || t < b) ? t : b }'; }

# pair OURS_TIMER REF_TIMER OURS... -- REFERENCE...: "ours reference", the best of $runs
# rounds after a warm-up of each; a timer is a function printing the seconds of the
# command it is given (wall).
pair() {
    local timer=$1 ref_timer=$2
    shift 2
    local ours ref
    split_pair "$@"
    "${ours[@]}" >/dev/null
    "${ref[@]}" >/dev/null
    local best_ours= best_ref= round
    for round in $(seq "$runs"); do
        if ((round % 2)); then
            best_ours=$(min "$("$timer" "${ours[@]}")" "$best_ours")
            best_ref=$(min "$("$ref_timer" "${ref[@]}")" "$best_ref")
        else
            best_ref=$(min "$("$ref_timer" "${ref[@]}")" "$best_ref")
            best_ours=$(min "$("$timer" "${ours[@]}")" "$best_ours")
        fi
    done
    echo "$best_ours $best_ref"
}

report() {   # report TASK OURS_S OURS_THREADS REFERENCE REF_S REF_THREADS
    printf '%-36s %8.3f %3s   %-30s %8.3f %3s   %6.2f\n' "$1" "$2" "$3" "$4" "$5" "$6" \
        "$(awk -v a="$2" -v b="$5" 'BEGIN { print a / b }')"
}

echo
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) processors; best of $runs alternating rounds"
printf '%-36s %8s %3s   %-30s %8s %3s   %6s\n' task "ours (s)" thr reference "ref (s)" thr ratio
# Both sides must have listed the same items.
listed=$("$bench" list "$fixtures/list")
[[ "$listed" == "$("$floor" "$fixtures/list" 1)" && "$listed" == "$(find "$fixtures/list" -mindepth 1 -maxdepth 1 | wc -l)" ]] \
    || { echo "the listing has $listed items, the folder holds another count" >&2; exit 1; }
read -r ours ref < <(pair wall wall "$bench" list "$fixtures/list" -- ls -l "$fixtures/list")
report "list+sort, $files files" "$ours" "$ours_threads" "ls -l" "$ref" 1
read -r ours floor1 < <(pair wall wall "$bench" list "$fixtures/list" -- "$floor" "$fixtures/list" 1)
report "list+sort, $files files" "$ours" "$ours_threads" "C readdir+fstatat+sort" "$floor1" 1
read -r ours floorN < <(pair wall wall "$bench" list "$fixtures/list" -- "$floor" "$fixtures/list" "$ours_threads")
report "list+sort, $files files" "$ours" "$ours_threads" "C readdir+fstatat+sort" "$floorN" "$ours_threads"

read -r ours ref < <(pair wall wall "$bench" filter "$fixtures/names.txt" rsm -- grep -ci 'r.*s.*m' "$fixtures/names.txt")
[[ "$("$bench" filter "$fixtures/names.txt" rsm | cut -d' ' -f1)" == "$(grep -ci 'r.*s.*m' "$fixtures/names.txt")" ]] \
    || echo "note: the filter and grep count different matches (grep folds no diacritics)"
report "fuzzy filter, 100,000 names (process)" "$ours" 1 "grep -ci 'r.*s.*m'" "$ref" 1

# du's total also counts the folders' own sizes; ours is the files' bytes alone.
[[ "$("$bench" walk "$fixtures/tree")" == "$(find "$fixtures/tree" -xdev -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')" ]] \
    || { echo "the folder-size walk counts other bytes than the files below the folder hold" >&2; exit 1; }
read -r ours ref < <(pair wall wall "$bench" walk "$fixtures/tree" -- du -s --apparent-size -x "$fixtures/tree")
report "folder-size walk, 200,000 entries" "$ours" "$ours_threads" "du -s --apparent-size -x" "$ref" 1

echo
items=$listed
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
ours_kb=$(peak_kb "$bench" list "$fixtures/list")
ls_kb=$(peak_kb ls -l "$fixtures/list")
echo "peak memory per item ($items items; maximum resident size of the process / items):"
echo "        ours (tx_bench list) $((ours_kb * 1024 / items)) bytes, ls -l $((ls_kb * 1024 / items)) bytes"
