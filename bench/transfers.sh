#!/usr/bin/env bash
# Copy speed of the transfer worker beside `cp -a`, in one run, in every pairing of two
# file systems: the disk (ext4 here) and a tmpfs the script mounts (root only; without
# it only disk→disk runs). Fixtures, made once per file system and printed at the start:
#   - one large file (2 GiB of random bytes; TX_BENCH_BIG_MIB to change);
#   - 20,000 files of 4 KiB in 200 folders of 100 (20 folders of 10 subfolders);
#   - a tree of 1,000 folders (10 × 10 × 10, one file of 1,000 bytes in each);
#   - a sparse file (1 GiB with 64 MiB of data in four pieces).
# Each side runs ten times (TX_BENCH_ROUNDS to change), alternating which goes first
# (whoever goes first on a fresh page cache pays for it), with a sync of the destination's
# file system (as `sync -f` does) inside the timed part of each, and every copy is
# verified. Both sides use one thread and are timed as whole processes by one clock,
# from the start of the process to the end of the sync: ours is the worker on its own
# (sizing walk and copy, as a transfer runs them), start-up included, like cp's. The
# ratio is cp's time over ours (1.00 = as fast; the goal is at least 0.95), of the
# medians and of the best times. Ours is also timed inside the running process, from the
# start of the copy (as in the file manager, where Qt is already loaded), shown apart.
# A move of a large folder within one volume must be a rename: its time does not grow
# with the size.
#   bench/transfers.sh [work folder on the disk to measure]   (default: $TMPDIR or /tmp)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$("$root/bench/release-build.sh" transfers_bench)
bench=$build/tests/transfers/transfers_bench
big_mib=${TX_BENCH_BIG_MIB:-2048}
rounds=${TX_BENCH_ROUNDS:-10}

disk=$(mktemp -d "${1:-${TMPDIR:-/tmp}}/tx-bench-XXXXXX")
mem=
cleanup() {
    [[ -n "$mem" ]] && { umount "$mem" 2>/dev/null || true; rmdir "$mem" 2>/dev/null || true; }
    rm -rf "$disk"
}
trap cleanup EXIT
if [[ $(id -u) -eq 0 ]]; then
    mem=$(mktemp -d /tmp/tx-bench-tmpfs-XXXXXX)
    mount -t tmpfs -o size=$(( big_mib * 3 + 2048 ))m tx-bench "$mem" || { rmdir "$mem"; mem=; }
fi

make_sources() {   # make_sources FOLDER
    mkdir -p "$1/src"
    dd if=/dev/urandom of="$1/src/big.bin" bs=16M count=$(( big_mib / 16 )) status=none
    "$bench" tree "$1/src/small" 20000 4096
    local a b c
    for a in {0..9}; do for b in {0..9}; do for c in {0..9}; do
        mkdir -p "$1/src/folders/a$a/b$b/c$c"
        head -c 1000 /dev/zero >"$1/src/folders/a$a/b$b/c$c/f"
    done; done; done
    truncate -s 1G "$1/src/sparse.bin"
    for off in 0 256 512 768; do
        dd if=/dev/urandom of="$1/src/sparse.bin" bs=1M count=16 seek="$off" conv=notrunc status=none
    done
}

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
best() { printf '%s\n' "$@" | sort -g | head -1; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ours_copy() { "$bench" timed-copy "$1" "$2"; }
cp_copy() { "$bench" timed-run cp -a "$1" "$2/"; }
ours_process() { "$bench" timed-run "$bench" copy "$1" "$2"; }

# timed COMMAND SOURCE DEST: seconds for the copy and the sync that makes it durable; the
# untimed sync before it leaves no earlier writes for the timed one.
timed() {
    sync
    "$1" "$2" "$3"
}

verify() {   # verify SOURCE COPY
    if [[ -d "$1" ]]; then diff -r "$1" "$2" >/dev/null; else cmp -s "$1" "$2"; fi ||
        { echo "copy differs: $2" >&2; exit 1; }
}

# side RESULTS COMMAND SOURCE DEST: one timed copy into the fresh folder DEST, appended to
# the array RESULTS; the copy is checked and removed untimed, so a file system holds the
# source and one copy at a time.
side() {
    local -n results=$1
    local t
    mkdir "$4"
    t=$(timed "$2" "$3" "$4") || { echo "copy failed: $2 $3" >&2; exit 1; }
    results+=("$t")
    verify "$3" "$4/$(basename "$3")"
    rm -rf "$4"
}

# compare NAME SOURCE DEST_ROOT: alternating rounds of each tool into fresh folders.
compare() {
    local name=$1 source=$2 dest=$3 ours=() theirs=() whole=() run
    cp -a "$source" "$dest/warm" && rm -rf "$dest/warm"
    for (( run = 1; run <= rounds; run++ )); do
        if (( run % 2 )); then
            side ours ours_copy "$source" "$dest/ours"
            side theirs cp_copy "$source" "$dest/cp"
            side whole ours_process "$source" "$dest/proc"
        else
            side whole ours_process "$source" "$dest/proc"
            side theirs cp_copy "$source" "$dest/cp"
            side ours ours_copy "$source" "$dest/ours"
        fi
    done
    local o c w om cm wm
    o=$(best "${ours[@]}"); c=$(best "${theirs[@]}"); w=$(best "${whole[@]}")
    om=$(median "${ours[@]}"); cm=$(median "${theirs[@]}"); wm=$(median "${whole[@]}")
    awk -v n="$name" -v o="$o" -v c="$c" -v w="$w" -v om="$om" -v cm="$cm" -v wm="$wm" \
        'BEGIN { printf "%-46s median: ours %7.3f s  cp -a %7.3f s  ratio %.2f   (in-process %7.3f s, %.2f)\n%-46s best:   ours %7.3f s  cp -a %7.3f s  ratio %.2f   (in-process %7.3f s, %.2f)\n", n, wm, cm, cm / wm, om, cm / om, "", w, c, c / w, o, c / o }'
}

make_sources "$disk"
pairs=("disk:$disk:disk:$disk")
if [[ -n "$mem" ]]; then
    make_sources "$mem"
    pairs+=("disk:$disk:tmpfs:$mem" "tmpfs:$mem:disk:$disk" "tmpfs:$mem:tmpfs:$mem")
else
    echo "(not root: tmpfs pairings skipped)"
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); both sides single-threaded"
echo "$rounds rounds; ratio = cp's time / ours, both as whole processes with the destination's sync"
echo "fixtures: ${big_mib} MiB random file; 20,000 × 4 KiB files in 200 folders; 1,000 folders (10×10×10) of one 1,000-byte file; 1 GiB sparse file with 64 MiB of data"
for pair in "${pairs[@]}"; do
    IFS=: read -r from_name from to_name to <<<"$pair"
    mkdir -p "$to/dst"
    compare "$from_name→$to_name: one ${big_mib} MiB file" "$from/src/big.bin" "$to/dst"
    compare "$from_name→$to_name: 20,000 files of 4 KiB" "$from/src/small" "$to/dst"
    compare "$from_name→$to_name: tree of 1,000 folders" "$from/src/folders" "$to/dst"
    compare "$from_name→$to_name: sparse 1 GiB (64 MiB data)" "$from/src/sparse.bin" "$to/dst"
    rm -rf "$to/dst"
done

# Same-volume moves: a large folder and a tiny one take the same (tiny) time.
mkdir -p "$disk/folder-big" "$disk/folder-tiny" "$disk/moved"
mv "$disk/src/big.bin" "$disk/folder-big/"
echo tiny >"$disk/folder-tiny/tiny.txt"
inode=$(stat -c %i "$disk/folder-big/big.bin")
t0=$(now); "$bench" move "$disk/folder-big" "$disk/moved"; t1=$(now)
big=$(elapsed "$t0" "$t1")
t0=$(now); "$bench" move "$disk/folder-tiny" "$disk/moved"; t1=$(now)
tiny=$(elapsed "$t0" "$t1")
[[ $(stat -c %i "$disk/moved/folder-big/big.bin") == "$inode" ]] && how=rename || how=copy
printf '%-44s large %.3f s   tiny %.3f s   (%s)\n' "move within one volume" "$big" "$tiny" "$how"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
