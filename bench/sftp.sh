#!/usr/bin/env bash
# SFTP download and upload speed of the browser's client beside OpenSSH's sftp, against
# one private sshd on 127.0.0.1: one 256 MiB file, five alternating rounds on a warm
# cache, best time of each side, both copies compared with the original. Both log in
# with the same Ed25519 key and negotiate their default ciphers (printed); each is one
# client thread against one server process, and each side's time includes starting the
# client and logging in. The ratio is our throughput over sftp's (download goal: at
# least 0.8). Needs root (its own sshd and a test user).
#   bench/sftp.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$("$root/bench/release-build.sh" tx_sftp_bench)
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
# libssh's log (info level) goes to a file, shown only when the client fails.
ours_run() {
    HOME=$work/home "$bench" 127.0.0.1 "$port" "$user" "$work/id_ed25519" "$@" 2>"$work/ours.log" ||
        { grep -v '^libssh: ' "$work/ours.log" >&2; return 1; }
}
sftp_run() {
    echo "$1" | sftp -q -b - -i "$work/id_ed25519" -P "$port" "${@:2}" \
        -o UserKnownHostsFile="$work/home/.ssh/known_hosts" -o StrictHostKeyChecking=yes \
        -o IdentitiesOnly=yes -o BatchMode=yes "$user@127.0.0.1" >/dev/null
}
ours_get() { ours_run big.bin "$work/out/ours.bin"; }
sftp_get() { sftp_run "get big.bin $work/out/sftp.bin"; }
ours_put() { ours_run up-ours.bin "$work/big.bin" up; }
sftp_put() { sftp_run "put $work/big.bin up-sftp.bin"; }
timed() { local t0 t1; t0=$(now); "$1"; t1=$(now); elapsed "$t0" "$t1"; }
same() { cmp -s "$work/big.bin" "$1" || { echo "copy differs: $1"; exit 1; }; }

# compare NAME OURS THEIRS OUR_COPY THEIR_COPY: five rounds, alternating who goes first.
compare() {
    local ours=() theirs=() round o s
    for round in 1 2 3 4 5; do
        rm -f "$4" "$5"
        if (( round % 2 )); then
            ours+=("$(timed "$2")"); theirs+=("$(timed "$3")")
        else
            theirs+=("$(timed "$3")"); ours+=("$(timed "$2")")
        fi
        same "$4"; same "$5"
    done
    o=$(best "${ours[@]}"); s=$(best "${theirs[@]}")
    awk -v n="$1" -v o="$o" -v s="$s" 'BEGIN { printf "%-8s 256 MiB   ours %6.3f s (%4.0f MiB/s)   sftp %6.3f s (%4.0f MiB/s)   ratio %.2f\n", n, o, 256 / o, s, 256 / s, s / o }'
}
cp "$work/serve/big.bin" "$work/big.bin"
cat "$work/serve/big.bin" >/dev/null
# The cipher each side negotiated by default for the server's answers.
ours_get
ours_cipher=$(sed -n 's/.*Negotiated [^,]*,[^,]*,[^,]*,\([^,]*\),.*/\1/p' "$work/ours.log" | head -1)
sftp_cipher=$(sftp_run "get big.bin $work/out/sftp.bin" -v 2>&1 |
    sed -n 's/.*server->client cipher: \([^ ]*\).*/\1/p' | head -1)
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); one client thread each;" \
    "ciphers: ours $ours_cipher, sftp $sftp_cipher"
compare download ours_get sftp_get "$work/out/ours.bin" "$work/out/sftp.bin"
# Uploads: libssh 0.10 has no asynchronous write, so ours waits for each write's answer.
compare upload ours_put sftp_put "$work/serve/up-ours.bin" "$work/serve/up-sftp.bin"
