#!/usr/bin/env bash
# SFTP download and upload speed of the browser's client beside OpenSSH's sftp, against
# one private sshd on 127.0.0.1: one 256 MiB file, seven alternating rounds on a warm
# cache, median and best time of each side, both copies compared with the original;
# uploads once to new names and once over existing files (replace). Then a browser window
# (offscreen) opens a folder of 1,000,000 entries, the most a listing takes: the longest
# time its thread was held (goal: at most 100 ms) and when the rows showed. Both
# log in with the same Ed25519 key and negotiate their default ciphers (printed); each is
# one client thread against one server process, and each side's time includes starting
# the client and logging in. The ratio is our throughput over sftp's (goals: download at
# least 0.8, upload at least 1.0), beside the median CPU time each side cost the client
# (sftp with its ssh) and the server (the connection's processes). Needs root (its own
# sshd and an account of its own, removed at the end; accounts that an interrupted run
# left behind are removed by the next one). Leaves no account, service, key or file
# behind.
#   bench/sftp.sh [ROUNDS [TASKS]]   (TASKS: some of "download upload replace listing")
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$("$root/bench/release-build.sh" tx_sftp_bench)
bench=$build/bench/tx_sftp_bench

rounds=${1:-7}
tasks=${2:-download upload replace listing}
wanted() { [[ " $tasks " == *" $1 "* ]]; }

# The account's name carries this shell's process id and start time: an account whose
# process is gone was left by an interrupted run.
prefix=txsftp-b-
start_time() { [[ -r /proc/$1/stat ]] && sed 's/.*) //' "/proc/$1/stat" | cut -d' ' -f20; }
# useradd and userdel wait for each other's lock on the account files.
shadow() {
    local rc
    for _ in $(seq 100); do
        "$@" && return 0
        rc=$?
        (( rc == 1 || rc == 10 )) || return "$rc"
        sleep 0.1
    done
    return 1
}
while IFS=: read -r name _; do
    if [[ $name =~ ^${prefix}([0-9]+)-([0-9]+)$ ]] &&
        [[ "$(start_time "${BASH_REMATCH[1]}")" != "${BASH_REMATCH[2]}" ]]; then
        shadow userdel "$name" || true
    fi
done </etc/passwd
user=$prefix$$-$(start_time $$)

work=$(mktemp -d "${TMPDIR:-/tmp}/tx-sftp-bench-XXXXXX")
sshd_pid=
made_user=
cleanup() {
    if [[ -n "$sshd_pid" ]]; then kill "$sshd_pid" 2>/dev/null; wait "$sshd_pid" 2>/dev/null; fi
    [[ -n "$made_user" ]] && shadow userdel "$user"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
chmod 755 "$work"
mkdir -p /run/sshd "$work/home" "$work/serve" "$work/out"
shadow useradd -M -d "$work/home" -s /bin/sh -c "Talvorandix SFTP benchmark account" "$user"
made_user=1
shadow usermod -p "*" "$user"   # no password, but not a locked account (sshd refuses those)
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
# The listener is made a subreaper before it becomes sshd: a connection's process that
# ends after the one that started it (the session's own, here) is then reaped by the
# listener too, and its CPU time counted, instead of going to init unseen (it left
# sftp's side with 0.05 s of server time for 256 MiB).
python3 -c 'import ctypes, os, sys
PR_SET_CHILD_SUBREAPER = 36
ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
os.execv(sys.argv[1], sys.argv[1:])' /usr/sbin/sshd -D -e -f "$work/sshd_config" &
sshd_pid=$!
for _ in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null && break; sleep 0.05; done

dd if=/dev/urandom of="$work/serve/big.bin" bs=16M count=16 status=none
chown -R "$user:$user" "$work/serve"
mkdir -p "$work/home/.ssh"
echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$work/host_ed25519.pub")" >"$work/home/.ssh/known_hosts"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
best() { printf '%s\n' "$@" | sort -g | head -1; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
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
# The CPU time of the server's processes that have ended, in seconds: its connections'
# processes, and any they leave behind, are reaped by the listener, and their times add
# up in its children's.
server_cpu() {
    # Its own children list, not a scan of every process (which waits on any process
    # the kernel holds up).
    while [[ -n "$(cat /proc/"$sshd_pid"/task/*/children)" ]]; do sleep 0.01; done
    sed 's/.*) //' "/proc/$sshd_pid/stat" |
        awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }'
}
# timed SIDE: "wall client-CPU server-CPU" of one run, in seconds; the client's CPU
# includes its children (sftp's ssh).
timed() {
    local t0 t1 s0 s1 client
    s0=$(server_cpu)
    t0=$(now)
    # The sides are shell functions, which /usr/bin/time cannot run: a subshell's children
    # times (its last "times" line) are the side's processes, ssh under sftp included.
    client=$("$1" >/dev/null && times) || { echo "$1 failed" >&2; exit 1; }
    client=${client##*$'\n'}
    t1=$(now)
    s1=$(server_cpu)
    echo "$(elapsed "$t0" "$t1")" \
        "$(awk '{ for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); sum += t[1] * 60 + t[2] }
                  printf "%.2f", sum }' <<<"$client")" \
        "$(awk -v a="$s0" -v b="$s1" 'BEGIN { printf "%.2f", b - a }')"
}
same() { cmp -s "$work/big.bin" "$1" || { echo "copy differs: $1"; exit 1; }; }

# compare NAME OURS THEIRS OUR_COPY THEIR_COPY: the rounds, alternating who goes first.
# With replace=1 both copies start each round as an older file of the same size.
replace=0
compare() {
    local ours=() theirs=() round o s om sm one
    local ours_client=() theirs_client=() ours_server=() theirs_server=()
    for round in $(seq "$rounds"); do
        rm -f "$4" "$5"
        if (( replace )); then
            cp "$work/old.bin" "$4"; cp "$work/old.bin" "$5"
            chown "$user:$user" "$4" "$5"
        fi
        for side in $( (( round % 2 )) && echo "ours sftp" || echo "sftp ours"); do
            if [[ $side == ours ]]; then
                read -r -a one <<<"$(timed "$2")"
                ours+=("${one[0]}"); ours_client+=("${one[1]}"); ours_server+=("${one[2]}")
            else
                read -r -a one <<<"$(timed "$3")"
                theirs+=("${one[0]}"); theirs_client+=("${one[1]}"); theirs_server+=("${one[2]}")
            fi
        done
        same "$4"; same "$5"
    done
    o=$(best "${ours[@]}"); s=$(best "${theirs[@]}")
    om=$(median "${ours[@]}"); sm=$(median "${theirs[@]}")
    awk -v n="$1" -v o="$o" -v s="$s" -v om="$om" -v sm="$sm" -v l="$(cut -d' ' -f1 /proc/loadavg)" \
        -v oc="$(median "${ours_client[@]}")" -v sc="$(median "${theirs_client[@]}")" \
        -v os="$(median "${ours_server[@]}")" -v ss="$(median "${theirs_server[@]}")" 'BEGIN {
        printf "%-8s 256 MiB   median: ours %6.3f s (%4.0f MiB/s)  sftp %6.3f s (%4.0f MiB/s)  ratio %.2f\n", n, om, 256 / om, sm, 256 / sm, sm / om
        printf "%-8s           best:   ours %6.3f s (%4.0f MiB/s)  sftp %6.3f s (%4.0f MiB/s)  ratio %.2f   load %s\n", "", o, 256 / o, s, 256 / s, s / o, l
        printf "%-8s           median CPU: client ours %.2f s, sftp %.2f s; server ours %.2f s, sftp %.2f s\n", "", oc, sc, os, ss }'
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
if wanted download; then
    compare download ours_get sftp_get "$work/out/ours.bin" "$work/out/sftp.bin"
fi
# Uploads: ours keeps many writes in flight on a second SFTP session of its connection.
if wanted upload; then
    compare upload ours_put sftp_put "$work/serve/up-ours.bin" "$work/serve/up-sftp.bin"
fi
# Replacing: the same uploads over existing files, which keep what they are.
if wanted replace; then
    dd if=/dev/urandom of="$work/old.bin" bs=16M count=16 status=none
    replace=1
    compare replace ours_put sftp_put "$work/serve/up-ours.bin" "$work/serve/up-sftp.bin"
fi
wanted listing || exit 0

# A folder at the listing's bound, opened in a browser window.
python3 - "$work/serve/wide" <<'PY'
import os, sys
folder = sys.argv[1]
os.mkdir(folder)
for i in range(1000000):
    os.close(os.open("%s/%s%d" % (folder, "aB"[i % 2], i), os.O_CREAT | os.O_WRONLY, 0o644))
PY
for round in 1 2; do
    read -r rows stall shown < <(ours_run list wide)
    awk -v r="$rows" -v s="$stall" -v t="$shown" -v l="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN {
        printf "listing  %d entries: longest hold of the window thread %d ms (goal 100), rows shown after %.1f s   load %s\n", r, s, t / 1000, l }'
done
