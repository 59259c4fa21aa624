#!/usr/bin/env bash
# Copy and move speed of the transfer worker beside `cp -a`, in one run on one disk:
# one 2 GiB file, and 20,000 files of 4 KiB in nested folders. Each side runs three
# times, alternating, on a warm cache; the best time of each counts. The ratio is our
# throughput over cp's (1.00 = as fast; the goal is at least 0.95). A move of a 2 GiB
# folder within one volume must be a rename: its time does not grow with the size.
#   bench/transfers.sh [work folder on the disk to measure]   (default: $TMPDIR or /tmp)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TX_BENCH_BUILD:-$root/build/bench-release}
log=$build/bench-build.log
mkdir -p "$build"
if [[ ! -f "$build/build.ninja" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$log" 2>&1 || { cat "$log"; exit 1; }
fi
cmake --build "$build" --target transfers_bench -- -j3 >"$log" 2>&1 || { cat "$log"; exit 1; }
bench=$build/tests/transfers/transfers_bench

work=$(mktemp -d "${1:-${TMPDIR:-/tmp}}/tx-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"
dd if=/dev/urandom of="$work/src/big.bin" bs=16M count=128 status=none
"$bench" tree "$work/src/small" 20000 4096

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
best() { printf '%s\n' "$@" | sort -g | head -1; }

# compare NAME SOURCE: three alternating runs of each tool into fresh folders.
compare() {
    local name=$1 source=$2 ours=() theirs=() t0 t1
    cp -a "$source" "$work/warm" && rm -rf "$work/warm"
    for run in 1 2 3; do
        mkdir "$work/ours" "$work/cp"
        sync
        t0=$(now); "$bench" copy "$source" "$work/ours"; t1=$(now)
        ours+=("$(elapsed "$t0" "$t1")")
        sync
        t0=$(now); cp -a "$source" "$work/cp/"; t1=$(now)
        theirs+=("$(elapsed "$t0" "$t1")")
        diff -r "$source" "$work/ours/$(basename "$source")" >/dev/null || { echo "copy differs"; exit 1; }
        rm -rf "$work/ours" "$work/cp"
    done
    local o c
    o=$(best "${ours[@]}"); c=$(best "${theirs[@]}")
    awk -v n="$name" -v o="$o" -v c="$c" \
        'BEGIN { printf "%-28s ours %7.3f s   cp -a %7.3f s   ratio %.2f\n", n, o, c, c / o }'
}

compare "copy one 2 GiB file" "$work/src/big.bin"
compare "copy 20,000 files of 4 KiB" "$work/src/small"

# Same-volume moves: a 2 GiB folder and a tiny one take the same (tiny) time.
mkdir -p "$work/folder-big" "$work/folder-tiny" "$work/moved"
mv "$work/src/big.bin" "$work/folder-big/"
echo tiny >"$work/folder-tiny/tiny.txt"
inode=$(stat -c %i "$work/folder-big/big.bin")
t0=$(now); "$bench" move "$work/folder-big" "$work/moved"; t1=$(now)
big=$(elapsed "$t0" "$t1")
t0=$(now); "$bench" move "$work/folder-tiny" "$work/moved"; t1=$(now)
tiny=$(elapsed "$t0" "$t1")
[[ $(stat -c %i "$work/moved/folder-big/big.bin") == "$inode" ]] && how=rename || how=copy
printf '%-28s 2 GiB %.3f s   tiny %.3f s   (%s)\n' "move within one volume" "$big" "$tiny" "$how"
