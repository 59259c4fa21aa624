#!/usr/bin/env bash
# Runs every test of a build folder with the services the tests need: a private D-Bus
# session with its own unlocked secret store, and an Xvfb display with a window manager
# (openbox) for the tests labelled x11, all on this machine only.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true

xvfb_pid=
wm_pid=
keyring_home=$(mktemp -d "${TMPDIR:-/tmp}/tx-keyring.XXXXXX")
cleanup() {
    [[ -n "$wm_pid" ]] && kill "$wm_pid" 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
    # gvfs's FUSE daemon can still have its folder mounted under the private runtime
    # folder when the bus session has ended; a busy mount must not fail the run.
    local fuse=$keyring_home/run/gvfs
    if mountpoint -q "$fuse" 2>/dev/null; then
        fusermount3 -u -z "$fuse" 2>/dev/null || umount -l "$fuse" 2>/dev/null || true
    fi
    rm -rf "$keyring_home" 2>/dev/null || true
}
trap cleanup EXIT

source scripts/xvfb.sh
start_xvfb
start_window_manager "$display"
export TX_XVFB_DISPLAY=$display
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY

jobs=$(nproc)
mkdir -p "$keyring_home/data" "$keyring_home/run"
chmod 700 "$keyring_home/run"
TX_REAL_HOME=$HOME TX_REAL_XDG_DATA_HOME=${XDG_DATA_HOME:-} \
    TX_REAL_XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-} TX_KEYRING_HOME=$keyring_home \
    HOME=$keyring_home XDG_DATA_HOME=$keyring_home/data XDG_RUNTIME_DIR=$keyring_home/run \
    dbus-run-session -- scripts/keyring-session.sh ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
