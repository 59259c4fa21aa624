#!/usr/bin/env bash
# The stored command list beside jq decoding the same JSON: building the command bar from
# 10,000 stored commands (BENCH_COMMANDS to change), and reading a list that holds one
# 64 MB script (BENCH_SCRIPT_MB) the first time and again while it is unchanged (the
# second read should cost next to nothing). Runs alternate which side goes first; the best
# time of each counts. Ratios are ours over jq's decode of the same text.
#   bench/commands.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(bench/release-build.sh tx_commands_bench)
bench=$build/bench/tx_commands_bench
command -v jq >/dev/null || { echo "jq is not installed"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=${BENCH_RUNS:-5}
count=${BENCH_COMMANDS:-10000}
megabytes=${BENCH_SCRIPT_MB:-64}

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", b - a }'; }
best() { printf '%s\n' "$@" | sort -g | head -1; }

# One figure per line, "name seconds"; keep the best of each over the runs.
measure() { # mode amount
    local ours=$work/ours-$1.txt jqs=() t0 t1
    : >"$ours"
    for run in $(seq 1 "$runs"); do
        if (( run % 2 )); then
            QT_QPA_PLATFORM=offscreen "$bench" "$1" "$2" "$work/$1.json" 2>/dev/null >>"$ours"
            t0=$(now); jq empty "$work/$1.json"; t1=$(now)
        else
            t0=$(now); [[ -f $work/$1.json ]] && jq empty "$work/$1.json"; t1=$(now)
            QT_QPA_PLATFORM=offscreen "$bench" "$1" "$2" "$work/$1.json" 2>/dev/null >>"$ours"
        fi
        jqs+=("$(elapsed "$t0" "$t1")")
    done
    local jq_best
    jq_best=$(best "${jqs[@]}")
    echo "$1 ($2): jq decode $jq_best s"
    awk -v jq="$jq_best" '
        { if (!($1 in b) || $2 < b[$1]) b[$1] = $2; if (!($1 in seen)) { seen[$1] = 1; order[n++] = $1 } }
        END { for (i = 0; i < n; i++) printf "  %-12s %10.6f s  ratio to jq %.3f\n", order[i], b[order[i]], b[order[i]] / jq }
    ' "$ours"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) processors; best of $runs runs"
measure bar "$count"
measure script "$megabytes"
