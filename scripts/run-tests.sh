#!/usr/bin/env bash
# Runs every test of a build folder with the services the tests need: a private D-Bus
# session and an Xvfb display with a window manager (openbox) for the tests labelled x11,
# all on this machine only.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true

xvfb_pid=
wm_pid=
cleanup() {
    [[ -n "$wm_pid" ]] && kill "$wm_pid" 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

source scripts/xvfb.sh
start_xvfb
start_window_manager "$display"
export TX_XVFB_DISPLAY=$display
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY

jobs=$(nproc)
dbus-run-session -- ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
