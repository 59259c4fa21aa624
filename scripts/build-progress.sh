#!/usr/bin/env bash
# Runs a build command with its whole output in LOG and shows its progress as one line
# ("[done/total]" from Ninja), rewritten in place on a terminal and every tenth of the
# way otherwise. Exits with the build's status.
#   scripts/build-progress.sh LOG COMMAND...
set -uo pipefail
log=$1
shift
export NINJA_STATUS='[%f/%t] '
tty=false
[[ -t 1 ]] && tty=true
shown=-1
"$@" >"$log" 2>&1 &
pid=$!
# Ninja writes one status line per finished step when its output is not a terminal.
while kill -0 "$pid" 2>/dev/null; do
    sleep 1
    line=$(grep -aoE '^\[[0-9]+/[0-9]+\]' "$log" | tail -n 1)
    [[ -n "$line" ]] || continue
    done_steps=${line#[}; done_steps=${done_steps%%/*}
    total=${line##*/}; total=${total%]}
    (( total > 0 )) || continue
    percent=$(( 100 * done_steps / total ))
    if $tty; then
        printf '\r  %3d%%  %s' "$percent" "$line"
    elif (( percent / 10 != shown / 10 )); then
        echo "  $percent% $line"
        shown=$percent
    fi
done
wait "$pid"
status=$?
$tty && printf '\r\033[K'
exit "$status"
