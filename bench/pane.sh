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
# its peak while opening it (resident bytes, allocator trimmed, best of the runs). Last,
# the whole process's peak resident size as the kernel reports it when the process ends
# (wait4), for opening the folder alone, then selecting every row, then also reading the
# folder again with every row selected (the preview panel open throughout, as it follows
# the selection): median and best of the runs, the three taking turns at going first, and
# each as a ratio to the opening's.
# Every keystroke of the filter (typed, then erased) is a line of its own. The opening
# is also set against the same listing with each item's label read as it is read
# ("listing-labels-inline"); "labels-after-open" is what reading them after the rows adds.
# Uses the benchmarks' Release build (bench/release-build.sh). Not part of ./test.sh.
#   bench/pane.sh   (BENCH_FILES: items in the folder; BENCH_RUNS: runs)
# The filter mode times only the filter's keystrokes ("r", "rs", "rsm", erased back to
# nothing, three times over) in each run, from the key until the pane shows the matches:
# one line per keystroke with its worst wall and main-thread CPU time over the runs, then
# the worst and the median stroke. One item in a hundred carries a colour label, and the
# typing starts as soon as the rows are shown: the first round runs while the open's
# follow-up work (reading the labels, summing the sizes of the folders on screen) goes on. Given another build's tx_pane_bench (an older commit),
# both run on the same folder, taking turns at going first:
#   bench/pane.sh --filter [REFERENCE-TX_PANE_BENCH]
set -euo pipefail
cd "$(dirname "$0")/.."
filter_mode=
reference=
if [[ "${1:-}" == --filter ]]; then
    filter_mode=1
    reference=${2:-}
fi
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

if [[ -n "$filter_mode" ]]; then
    "$bench" label "$fixtures/list" 100
    # Lines "binary stroke-number text wall main-CPU process-CPU"; an empty text is printed
    # quoted by newer builds and bare by older ones.
    strokes=$fixtures/strokes.txt
    binaries=("$pane")
    [[ -n "$reference" ]] && binaries=("$reference" "$pane")
    for run in $(seq "$runs"); do
        order=("${binaries[@]}")
        if (( run % 2 == 0 && ${#binaries[@]} == 2 )); then order=("$pane" "$reference"); fi
        for binary in "${order[@]}"; do
            label=new
            [[ "$binary" == "$reference" ]] && label=reference
            "$binary" --filter "$fixtures/list" 2>/dev/null \
                | awk -v label="$label" '{
                      text = NF == 3 ? "" : $1; gsub(/"/, "", text)
                      printf "%s %d \"%s\" %s %s %s\n", label, NR, text, $(NF-2), $(NF-1), $NF
                  }' >>"$strokes"
        done
    done
    echo
    echo "$files files; load average: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) processors;" \
        "worst of $runs runs per keystroke"
    awk '
        {
            key = $1 SUBSEP $2
            text[$2] = $3
            if (!(key in wall) || $4 > wall[key]) wall[key] = $4
            if (!(key in cpu) || $5 > cpu[key]) cpu[key] = $5
            seen[$1] = 1
            if ($2 > strokes) strokes = $2
        }
        function median(label,    n, i, j, v, t) {
            n = 0
            for (i = 1; i <= strokes; i++) v[++n] = cpu[label, i]
            for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j-1] > v[j]; j--) { t = v[j]; v[j] = v[j-1]; v[j-1] = t }
            return n % 2 ? v[(n+1)/2] : (v[n/2] + v[n/2+1]) / 2
        }
        END {
            split("reference new", labels, " ")
            header = sprintf("%-12s", "keystroke")
            for (l = 1; l <= 2; l++) if (labels[l] in seen)
                header = header sprintf("   %-10s %9s %9s", labels[l], "wall", "main CPU")
            print header
            for (i = 1; i <= strokes; i++) {
                line = sprintf("%-12s", i ": " text[i])
                for (l = 1; l <= 2; l++) if (labels[l] in seen)
                    line = line sprintf("   %-10s %9s %9s", "", sprintf("%.3f s", wall[labels[l], i]),
                                        sprintf("%.3f s", cpu[labels[l], i]))
                print line
            }
            for (l = 1; l <= 2; l++) if (labels[l] in seen) {
                worst = 0; worstWall = 0
                for (i = 1; i <= strokes; i++) {
                    if (cpu[labels[l], i] > worst) { worst = cpu[labels[l], i]; at = i }
                    if (wall[labels[l], i] > worstWall) worstWall = wall[labels[l], i]
                }
                printf "%-10s main CPU: worst %.3f s (stroke %d), median %.3f s; wall: worst %.3f s\n",
                       labels[l], worst, at, median(labels[l]), worstWall
            }
        }' "$strokes"
    exit 0
fi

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

# Whole-process peaks: "steps bytes" lines, the maximum resident size of each finished
# process (ru_maxrss from wait4), never a peak reset and read inside it.
peaks=$fixtures/peaks.txt
steps=(open select-all select-all-reload)
for run in $(seq "$runs"); do
    order=("${steps[@]:$(( run % 3 ))}" "${steps[@]:0:$(( run % 3 ))}")
    for step in "${order[@]}"; do
        python3 - "$pane" --peak "$step" "$fixtures/list" <<'PY' >>"$peaks"
import os, sys
pid = os.fork()
if pid == 0:
    null = os.open(os.devnull, os.O_WRONLY)
    os.dup2(null, 1)
    os.dup2(null, 2)
    os.execv(sys.argv[1], sys.argv[1:])
_, status, usage = os.wait4(pid, 0)
if os.waitstatus_to_exitcode(status) != 0:
    sys.exit("tx_pane_bench --peak %s failed" % sys.argv[3])
print(sys.argv[3], usage.ru_maxrss * 1024)
PY
    done
done
echo
echo "whole-process peak resident size (wait4); load average: $(cut -d' ' -f1-3 /proc/loadavg)"
awk '
    { v[$1, ++n[$1]] = $2 }
    function median(s,    k, i, j, a, t) {
        k = n[s]
        for (i = 1; i <= k; i++) a[i] = v[s, i]
        for (i = 2; i <= k; i++) for (j = i; j > 1 && a[j-1] > a[j]; j--) { t = a[j]; a[j] = a[j-1]; a[j-1] = t }
        return k % 2 ? a[(k+1)/2] : (a[k/2] + a[k/2+1]) / 2
    }
    function best(s,    i, b) { b = v[s, 1]; for (i = 2; i <= n[s]; i++) if (v[s, i] < b) b = v[s, i]; return b }
    END {
        printf "%-28s %12s %6s   %12s %6s\n", "", "median", "ratio", "best", "ratio"
        split("open select-all select-all-reload", steps, " ")
        for (i = 1; i <= 3; i++) {
            s = steps[i]
            printf "%-28s %9.1f MB %6.2f   %9.1f MB %6.2f\n", "peak-" s, median(s) / 1e6,
                   median(s) / median("open"), best(s) / 1e6, best(s) / best("open")
        }
    }' "$peaks"
