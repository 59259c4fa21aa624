#!/usr/bin/env bash
# Builds the benchmarks' Release tree (bench/release-build.sh) and times our folder
# listing, name filter and folder-size walk next to the reference tools on the same
# fixtures, in one run. Every round runs ours and the reference in turn, which one goes
# first alternating between rounds (the second of a pair finds caches the first one
# warmed). Prints the best and the median of the rounds for each, the ratio ours /
# reference (below 1.0 means we are faster) and the threads each side uses.
# Each listing is set against a reference doing the same work, and beside that against
# the least any listing doing our work does, as a plain program without Qt (tx_floor:
# readdir + fstatat + an ICU collation key per name and a sort by the keys, as ours
# sorts, on one thread unless said): `ls -l` reads each item's extended attributes (ACL
# and security label), so it is set against our listing with its colour-label pass (one
# attribute read per item, relative to the folder where the kernel allows) and the floor
# with the same reads made the same way; our listing without labels is set against the
# floor without. The filter is timed as a whole process on both sides (reading the names
# included). Ends with the peak memory per item of our listing beside that of ls -l, both
# the maximum resident size of the process over the items. Not part of ./test.sh.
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

best() { printf '%s\n' "$@" | sort -g | head -1; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# pair OURS_TIMER REF_TIMER OURS... -- REFERENCE...: "ours_best ref_best ours_median
# ref_median" of $runs rounds after a warm-up of each; a timer is a function printing the
# seconds of the command it is given (wall).
pair() {
    local timer=$1 ref_timer=$2
    shift 2
    local ours ref
    split_pair "$@"
    "${ours[@]}" >/dev/null
    "${ref[@]}" >/dev/null
    local ours_t=() ref_t=() round
    for round in $(seq "$runs"); do
        if ((round % 2)); then
            ours_t+=("$("$timer" "${ours[@]}")")
            ref_t+=("$("$ref_timer" "${ref[@]}")")
        else
            ref_t+=("$("$ref_timer" "${ref[@]}")")
            ours_t+=("$("$timer" "${ours[@]}")")
        fi
    done
    echo "$(best "${ours_t[@]}") $(best "${ref_t[@]}") $(median "${ours_t[@]}") $(median "${ref_t[@]}")"
}

# report TASK OURS_THREADS REFERENCE REF_THREADS OURS_BEST REF_BEST OURS_MEDIAN REF_MEDIAN
# [FLOOR_BEST FLOOR_MEDIAN]: one line for the best rounds, one for the medians, with the
# ratio to the floor doing the same work when one is given.
report() {
    local task=$1 ot=$2 refname=$3 rt=$4
    shift 4
    local kind
    for kind in best median; do
        local o=${1} r=${2} f=${5:-}
        [[ $kind == median ]] && { o=${3}; r=${4}; f=${6:-}; }
        printf '%-36s %-6s %8.3f %3s   %-34s %8.3f %3s   %6.2f' "$task" "$kind" "$o" "$ot" \
            "$refname" "$r" "$rt" "$(awk -v a="$o" -v b="$r" 'BEGIN { print a / b }')"
        [[ -n "$f" ]] && printf '   floor %.3f s, ours/floor %.2f' "$f" \
            "$(awk -v a="$o" -v b="$f" 'BEGIN { print a / b }')"
        printf '\n'
        task=""
    done
}

echo
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) processors; best and median of $runs alternating rounds"
printf '%-36s %-6s %8s %3s   %-34s %8s %3s   %6s\n' task "" "ours (s)" thr reference "ref (s)" thr ratio
# Both sides must have listed the same items.
listed=$("$bench" list "$fixtures/list")
[[ "$listed" == "$("$floor" "$fixtures/list" 1)" && "$listed" == "$(find "$fixtures/list" -mindepth 1 -maxdepth 1 | wc -l)" ]] \
    || { echo "the listing has $listed items, the folder holds another count" >&2; exit 1; }
[[ "$listed" == "$("$bench" list-labels "$fixtures/list")" ]] || { echo "list-labels counts another number" >&2; exit 1; }
read -r _ fl_best _ fl_med < <(pair wall wall "$bench" list-labels "$fixtures/list" -- "$floor" "$fixtures/list" 1 labels)
read -r ours ref ours_m ref_m < <(pair wall wall "$bench" list-labels "$fixtures/list" -- ls -l "$fixtures/list")
report "list+sort+labels, $files files" "$ours_threads" "ls -l (stat + xattrs)" 1 "$ours" "$ref" "$ours_m" "$ref_m" "$fl_best" "$fl_med"
read -r ours ref ours_m ref_m < <(pair wall wall "$bench" list "$fixtures/list" -- "$floor" "$fixtures/list" 1)
report "list+sort, $files files" "$ours_threads" "C readdir+fstatat+collate" 1 "$ours" "$ref" "$ours_m" "$ref_m"
read -r ours ref ours_m ref_m < <(pair wall wall "$bench" list "$fixtures/list" -- "$floor" "$fixtures/list" "$ours_threads")
report "list+sort, $files files" "$ours_threads" "C readdir+fstatat+collate" "$ours_threads" "$ours" "$ref" "$ours_m" "$ref_m"

read -r ours ref ours_m ref_m < <(pair wall wall "$bench" filter "$fixtures/names.txt" rsm -- grep -ci 'r.*s.*m' "$fixtures/names.txt")
[[ "$("$bench" filter "$fixtures/names.txt" rsm | cut -d' ' -f1)" == "$(grep -ci 'r.*s.*m' "$fixtures/names.txt")" ]] \
    || echo "note: the filter and grep count different matches (grep folds no diacritics)"
report "fuzzy filter, 100,000 names (proc)" 1 "grep -ci 'r.*s.*m'" 1 "$ours" "$ref" "$ours_m" "$ref_m"

# du's total also counts the folders' own sizes; ours is the files' bytes alone.
[[ "$("$bench" walk "$fixtures/tree")" == "$(find "$fixtures/tree" -xdev -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')" ]] \
    || { echo "the folder-size walk counts other bytes than the files below the folder hold" >&2; exit 1; }
read -r ours ref ours_m ref_m < <(pair wall wall "$bench" walk "$fixtures/tree" -- du -s --apparent-size -x "$fixtures/tree")
report "folder-size walk, 200,000 entries" "$ours_threads" "du -s --apparent-size -x" 1 "$ours" "$ref" "$ours_m" "$ref_m"

echo
items=$listed
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
ours_kb=$(peak_kb "$bench" list "$fixtures/list")
ls_kb=$(peak_kb ls -l "$fixtures/list")
echo "peak memory per item ($items items; maximum resident size of the process / items):"
echo "        ours (tx_bench list) $((ours_kb * 1024 / items)) bytes, ls -l $((ls_kb * 1024 / items)) bytes"
