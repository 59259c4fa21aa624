#!/usr/bin/env bash
# The stored command list beside jq decoding the same JSON: building the command bar from
# 10,000 stored commands (BENCH_COMMANDS to change), and reading a list that holds one
# 64 MB script (BENCH_SCRIPT_MB) the first time and again while it is unchanged (the
# second read should cost next to nothing). Runs alternate which side goes first; the best
# and the median time of each are printed. Ratios are ours over jq's decode of the same
# text. The headline figures time both sides as whole processes, start-up included: ours
# starting, reading the stored list (and building the bar) and ending, against `jq empty`
# on the same text; the figures inside our process follow, for where its time goes.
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
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One figure per line, "name seconds"; the best and the median of each over the runs.
measure() { # mode amount
    local ours=$work/ours-$1.txt jqs=() procs=() t0 t1 open=open-list
    [[ $1 == bar ]] && open=open-bar
    : >"$ours"
    # The stored list for the process runs, made once, untimed.
    QT_QPA_PLATFORM=offscreen "$bench" "$1" "$2" "$work/$1.json" "$work/$1-defaults.json" >/dev/null 2>&1
    "$bench" "$open" "$work/$1-defaults.json" >/dev/null 2>&1
    for run in $(seq 1 "$runs"); do
        if (( run % 2 )); then
            QT_QPA_PLATFORM=offscreen "$bench" "$1" "$2" "$work/$1.json" 2>/dev/null >>"$ours"
            t0=$(now); "$bench" "$open" "$work/$1-defaults.json" >/dev/null 2>&1; t1=$(now)
            procs+=("$(elapsed "$t0" "$t1")")
            t0=$(now); jq empty "$work/$1.json"; t1=$(now)
        else
            t0=$(now); [[ -f $work/$1.json ]] && jq empty "$work/$1.json"; t1=$(now)
            jqs+=("$(elapsed "$t0" "$t1")")
            t0=$(now); "$bench" "$open" "$work/$1-defaults.json" >/dev/null 2>&1; t1=$(now)
            procs+=("$(elapsed "$t0" "$t1")")
            QT_QPA_PLATFORM=offscreen "$bench" "$1" "$2" "$work/$1.json" 2>/dev/null >>"$ours"
            continue
        fi
        jqs+=("$(elapsed "$t0" "$t1")")
    done
    local jq_best jq_median
    jq_best=$(best "${jqs[@]}")
    jq_median=$(median "${jqs[@]}")
    echo "$1 ($2): jq decode as a process best $jq_best s, median $jq_median s"
    awk -v o="$(best "${procs[@]}")" -v om="$(median "${procs[@]}")" -v jq="$jq_best" -v jqm="$jq_median" -v what="$open" \
        'BEGIN { printf "  %-12s best %10.6f s  ratio to jq %.3f   median %10.6f s  ratio to jq %.3f   (whole process)\n", what, o, o / jq, om, om / jqm }'
    echo "  inside our process:"
    awk -v jq="$jq_best" -v jqm="$jq_median" '
        { v[$1, ++c[$1]] = $2; if (!($1 in seen)) { seen[$1] = 1; order[n++] = $1 } }
        END {
            for (i = 0; i < n; i++) {
                k = order[i]; m = c[k]
                for (a = 1; a <= m; a++) x[a] = v[k, a]
                for (a = 1; a <= m; a++) for (b = a + 1; b <= m; b++) if (x[b] < x[a]) { t = x[a]; x[a] = x[b]; x[b] = t }
                med = (m % 2) ? x[(m + 1) / 2] : (x[m / 2] + x[m / 2 + 1]) / 2
                printf "  %-12s best %10.6f s  ratio to jq %.3f   median %10.6f s  ratio to jq %.3f\n", k, x[1], x[1] / jq, med, med / jqm
            }
        }
    ' "$ours"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) processors; best and median of $runs runs"
measure bar "$count"
measure script "$megabytes"
