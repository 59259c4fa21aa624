#!/usr/bin/env bash
# Runs every test of a build folder with the services the tests need: a private D-Bus
# session and an Xvfb display (for the tests labelled x11), both on this machine only.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true

xvfb_pid=
cleanup() { [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT

# A free display number: the first whose lock file and socket are absent.
for n in $(seq 90 140); do
    if [[ ! -e /tmp/.X$n-lock && ! -e /tmp/.X11-unix/X$n ]]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
    [[ -e /tmp/.X11-unix/X${display#:} ]] && break
    sleep 0.05
done
export TX_XVFB_DISPLAY=$display
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY

jobs=$(nproc)
dbus-run-session -- ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
