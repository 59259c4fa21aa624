#!/usr/bin/env bash
# The built-in viewer on files that are hard to lay out (bench/viewerbench.cpp): how long
# until it shows a file, its longest main-thread stall (a 1 ms timer on the main thread;
# a stall is the longest gap between its ticks) while it opens the file, jumps to its end,
# switches to the other mode, jumps to the end there and switches back, and its peak
# memory over what the process held before. Files: a 256 KiB line, a 4 MiB line (both
# minified JSON), a 4 MiB zero-filled sparse file, 4 MiB of random bytes, 200,000 short
# lines, 4 MiB of empty lines, 4 MiB of carriage returns, 2 M lines of one character, a
# 4 MiB list of numbers and 1.4 M paragraph separators. Each run is a fresh process,
# offscreen. Prints per file and phase the worst stall of the runs (ms), then per file
# the time to show (worst and median of the runs), the worst stall and the peak memory as a multiple of the kept bytes.
# Goals: shown within 500 ms, no stall over 100 ms, memory under 64x the kept bytes.
#   bench/viewer.sh                      the tree as it is
#   BENCH_BASELINE=REV bench/viewer.sh   also the same driver built from revision REV,
#                                        run in turn with ours (alternating which goes
#                                        first), and the ratio of its stall to ours
# BENCH_RUNS (default 3) runs per file; TX_BENCH_STALL_LIMIT (default 120) seconds ends a
# run that stalls longer, reported as a lower bound (">120000"); BENCH_MEMORY_LIMIT_KB
# (default 2097152) is each run's address-space limit (a run that exceeds it fails).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ours=$("$root/bench/release-build.sh" tx_viewer_bench)/bench/tx_viewer_bench
runs=${BENCH_RUNS:-3}

base=
if [[ -n "${BENCH_BASELINE:-}" ]]; then
    # The same driver on the older tree: its sources, this file's driver.
    src=$root/build/bench-baseline/src
    rm -rf "$src"
    mkdir -p "$src"
    git -C "$root" archive "$BENCH_BASELINE" | tar -x -C "$src"
    cp "$root/bench/viewerbench.cpp" "$src/bench/"
    # Older trees kept the viewer beside the document tools, not in their windows' folder.
    if [[ ! -d "$src/src/tools/windows" ]]; then
        sed -i 's|"tools/windows/|"tools/|' "$src/bench/viewerbench.cpp"
    fi
    if ! grep -q tx_viewer_bench "$src/bench/CMakeLists.txt"; then
        sed -n '/^# The built-in viewer/,/^target_compile_options(tx_viewer_bench/p' \
            "$root/bench/CMakeLists.txt" >>"$src/bench/CMakeLists.txt"
    fi
    base=$(TX_BENCH_BUILD=$root/build/bench-baseline/build \
        "$src/bench/release-build.sh" tx_viewer_bench)/bench/tx_viewer_bench
fi

work=$(mktemp -d /tmp/tx-bench-viewer-XXXXXX)
trap 'rm -rf "$work"' EXIT
json() { yes '{"id":12345,"name":"item","tags":["alpha","beta"],"ok":true},' | tr -d '\n' | head -c "$1" || true; }
json 262144 >"$work/line-256k.json"
json 4194304 >"$work/line-4m.json"
truncate -s 4194304 "$work/sparse-4m"
head -c 4194304 /dev/urandom >"$work/random-4m.bin"
seq -f 'line %g of a text with a few short words' 200000 >"$work/lines-200k.txt"
head -c 4194304 /dev/zero | tr '\0' '\n' >"$work/empty-lines-4m.txt"
head -c 4194304 /dev/zero | tr '\0' '\r' >"$work/crs-4m.txt"
{ yes 1 | head -c 4194304; } >"$work/short-lines-2m.txt" || true
{ seq 1 2000000 | head -c 4194304; } >"$work/numbers-4m.txt" || true
{ yes $'\xe2\x80\xa9' | tr -d '\n' | head -c 4200000; } >"$work/paragraphs-1.4m.txt" || true
files=(line-256k.json line-4m.json sparse-4m random-4m.bin lines-200k.txt empty-lines-4m.txt
       crs-4m.txt short-lines-2m.txt numbers-4m.txt paragraphs-1.4m.txt)

export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$work/config
results=$work/results
memoryLimit=${BENCH_MEMORY_LIMIT_KB:-2097152}
one() {   # one TAG BINARY FILE
    (ulimit -v "$memoryLimit"; "$2" "$work/$3" 2>/dev/null) | sed "s|^|$1 $3 |" >>"$results" \
        || echo "$1 $3 failed - - -" >>"$results"
}
for round in $(seq "$runs"); do
    for f in "${files[@]}"; do
        if [[ -n "$base" ]] && (( round % 2 == 0 )); then
            one base "$base" "$f"
            one ours "$ours" "$f"
        else
            one ours "$ours" "$f"
            [[ -z "$base" ]] || one base "$base" "$f"
        fi
    done
done

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) processors; $runs runs per file"
echo "longest main-thread stall in ms, worst of the runs: its wall time (what the user waits,"
echo "scheduling included), and the main thread's CPU time within it; the phase's wall ms in brackets"
awk -v withBase="${base:+1}" '
    function num(s) { sub(/^>/, "", s); return s + 0 }
    {
        tag = $1; file = $2; ph = $3
        if (ph == "memory") {
            if (!((tag, file) in mem) || $4 + 0 > mem[tag, file]) mem[tag, file] = $4 + 0
            kept[tag, file] = $6 + 0
            next
        }
        if (ph == "failed") { failed[tag, file] = 1; next }
        if (ph == "open" && (!((tag, file) in shown) || $5 + 0 > shown[tag, file])) shown[tag, file] = $5 + 0
        if (ph == "open") opens[tag, file, ++nopens[tag, file]] = $5 + 0
        if (!((file, ph) in seen)) { seen[file, ph] = 1; phases[file] = phases[file] " " ph }
        if (!(file in fseen)) { fseen[file] = 1; order[n++] = file }
        key = tag SUBSEP file SUBSEP ph
        if (!(key in stall) || num($4) > num(stall[key])) { stall[key] = $4; wall[key] = $5 }
        if (!(key in cpu) || num($6) > num(cpu[key])) cpu[key] = $6
    }
    # The median of the runs: a busy machine makes the worst mostly its own.
    function medianShown(tag, file,    k, i, j, a, t) {
        k = nopens[tag, file]
        for (i = 1; i <= k; i++) a[i] = opens[tag, file, i]
        for (i = 2; i <= k; i++) for (j = i; j > 1 && a[j-1] > a[j]; j--) { t = a[j]; a[j] = a[j-1]; a[j-1] = t }
        return k == 0 ? 0 : k % 2 ? a[(k+1)/2] : (a[k/2] + a[k/2+1]) / 2
    }
    END {
        for (i = 0; i < n; i++) {
            f = order[i]
            printf "%s\n", f
            split(substr(phases[f], 2), list, " ")
            for (j = 1; j in list; j++) {
                p = list[j]
                o = stall["ours", f, p]
                line = sprintf("  %-13s ours %9s cpu %7s [%s]", p, o, cpu["ours", f, p], wall["ours", f, p])
                if (withBase) {
                    b = stall["base", f, p]
                    c = cpu["ours", f, p]; cb = cpu["base", f, p]
                    ratio = (b == "" || o == "" || num(o) == 0) ? "-" \
                          : sprintf("%s%.1f", b ~ /^>/ ? ">" : "", num(b) / num(o))
                    cratio = (cb == "" || cb == "-" || c == "" || num(c) == 0) ? "-" \
                           : sprintf("%.1f", num(cb) / num(c))
                    line = line sprintf("   baseline %9s cpu %7s   ratio %s, cpu %s", b, cb, ratio, cratio)
                }
                print line
            }
        }
        print ""
        print "per file, worst of the runs: time to show (goal 500 ms; the median of the runs beside it),"
        print "longest stall (goal 100 ms),"
        print "peak memory over the start and as a multiple of the kept bytes (goal under 64)"
        ntags = withBase ? 2 : 1
        for (i = 0; i < n; i++) {
            f = order[i]
            for (t = 1; t <= ntags; t++) {
                tag = t == 1 ? "ours" : "base"
                if ((tag, f) in failed) { printf "  %-20s %s  a run failed (limit or crash)\n", f, tag; continue }
                k = kept[tag, f]
                printf "  %-20s %s  shown %7.1f ms (median %7.1f)  stall %9s ms  memory %7.1f MiB = %5.1fx\n",
                    f, tag, shown[tag, f], medianShown(tag, f), stall[tag, f, "worst"], mem[tag, f] / 1024,
                    (k > 0 ? mem[tag, f] * 1024 / k : 0)
            }
        }
    }' "$results"
