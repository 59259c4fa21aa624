#!/usr/bin/env bash
# SFTP download speed of the browser's client beside OpenSSH's sftp, against one private
# sshd on 127.0.0.1: one 256 MiB file, five alternating rounds on a warm cache, best time
# of each side. Both log in with the same Ed25519 key and negotiate the default ciphers;
# each is one client thread against one server process. The ratio is our throughput over
# sftp's (goal: at least 0.8). Needs root (its own sshd and a test user).
#   bench/sftp.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TX_BENCH_BUILD:-$root/build/bench-release}
log=$build/bench-build.log
mkdir -p "$build"
if [[ ! -f "$build/build.ninja" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$log" 2>&1 || { cat "$log"; exit 1; }
fi
cmake --build "$build" --target tx_sftp_bench -- -j3 >"$log" 2>&1 || { cat "$log"; exit 1; }
bench=$build/bench/tx_sftp_bench

user=txsftpbench
work=$(mktemp -d "${TMPDIR:-/tmp}/tx-sftp-bench-XXXXXX")
sshd_pid=
cleanup() { [[ -n "$sshd_pid" ]] && kill "$sshd_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
chmod 755 "$work"
mkdir -p /run/sshd "$work/home" "$work/serve" "$work/out"
id "$user" >/dev/null 2>&1 || useradd -m -s /bin/sh "$user"
usermod -p "*" "$user"   # no password, but not a locked account (sshd refuses those)
ssh-keygen -q -t ed25519 -N "" -f "$work/host_ed25519"
ssh-keygen -q -t ed25519 -N "" -f "$work/id_ed25519"
cp "$work/id_ed25519.pub" "$work/authorized_keys"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$work/sshd_config" <<CONF
Port $port
ListenAddress 127.0.0.1
HostKey $work/host_ed25519
PidFile $work/sshd.pid
UsePAM no
PasswordAuthentication no
AuthorizedKeysFile $work/authorized_keys
StrictModes no
Subsystem sftp internal-sftp -d $work/serve
AllowUsers $user
LogLevel ERROR
CONF
/usr/sbin/sshd -D -e -f "$work/sshd_config" &
sshd_pid=$!
for _ in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break; sleep 0.05; done

dd if=/dev/urandom of="$work/serve/big.bin" bs=16M count=16 status=none
chown -R "$user:$user" "$work/serve"
mkdir -p "$work/home/.ssh"
echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$work/host_ed25519.pub")" >"$work/home/.ssh/known_hosts"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
best() { printf '%s\n' "$@" | sort -g | head -1; }
ours_run() { HOME=$work/home "$bench" 127.0.0.1 "$port" "$user" "$work/id_ed25519" big.bin "$work/out/ours.bin"; }
sftp_run() {
    echo "get big.bin $work/out/sftp.bin" | sftp -q -b - -i "$work/id_ed25519" -P "$port" \
        -o UserKnownHostsFile="$work/home/.ssh/known_hosts" -o StrictHostKeyChecking=yes \
        -o IdentitiesOnly=yes -o BatchMode=yes "$user@127.0.0.1" >/dev/null
}
cat "$work/serve/big.bin" >/dev/null
ours=() theirs=()
for round in 1 2 3 4 5; do
    rm -f "$work/out/"*
    if (( round % 2 )); then
        t0=$(now); ours_run; t1=$(now); ours+=("$(elapsed "$t0" "$t1")")
        t0=$(now); sftp_run; t1=$(now); theirs+=("$(elapsed "$t0" "$t1")")
    else
        t0=$(now); sftp_run; t1=$(now); theirs+=("$(elapsed "$t0" "$t1")")
        t0=$(now); ours_run; t1=$(now); ours+=("$(elapsed "$t0" "$t1")")
    fi
    cmp -s "$work/serve/big.bin" "$work/out/ours.bin" || { echo "our copy differs"; exit 1; }
    cmp -s "$work/serve/big.bin" "$work/out/sftp.bin" || { echo "sftp's copy differs"; exit 1; }
done
o=$(best "${ours[@]}"); s=$(best "${theirs[@]}")
awk -v o="$o" -v s="$s" 'BEGIN { printf "download 256 MiB   ours %6.3f s (%4.0f MiB/s)   sftp %6.3f s (%4.0f MiB/s)   ratio %.2f\n", o, 256 / o, s, 256 / s, s / o }'
