#!/usr/bin/env bash
# Takes a screenshot of the main window under a private Xvfb, with a throw-away home
# folder holding a few sample folders, and writes it to docs/screenshot.png (or $1).
# Usage: scripts/screenshot.sh [output.png] [extra talvorandix arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshot.png}
shift || true
./scripts/build.sh build Debug talvorandix >/dev/null

work=$(mktemp -d /tmp/tx-shot-XXXXXX)
xvfb_pid=
app_pid=
cleanup() {
    [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A home with something to show in both panes and in the favourites.
home=$work/home
mkdir -p "$home"/{Desktop,Documents/Invoices,Documents/Letters,Downloads,Music,Pictures,Projects/talvorandix,.config}
printf 'Quarterly figures\n' > "$home/Documents/report.txt"
printf 'Notes\n' > "$home/Documents/notes.md"
head -c 250000 /dev/zero > "$home/Downloads/archive.zip"
head -c 1200000 /dev/zero > "$home/Downloads/installer.deb"
printf 'id,name\n1,a\n' > "$home/Downloads/export.csv"
head -c 48000 /dev/zero > "$home/Pictures/holiday.png"

source scripts/xvfb.sh
start_xvfb

# Local GIO only and no session bus: nothing outlives the program.
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$work LANGUAGE=${SHOT_LANGUAGE:-en} \
GIO_USE_VFS=local GIO_USE_VOLUME_MONITOR=unix DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus \
DISPLAY=$display QT_QPA_PLATFORM=xcb \
    ./build/talvorandix "$@" >"$work/app.log" 2>&1 &
app_pid=$!

wid=$(DISPLAY=$display timeout 20 xdotool search --sync --onlyvisible --name '^Talvorandix$' | head -n1)
[[ -n "$wid" ]] || { echo "the main window did not appear"; cat "$work/app.log"; exit 1; }
sleep 2   # let the panes list their folders and paint
eval "$(DISPLAY=$display xdotool getwindowgeometry --shell "$wid")"
mkdir -p "$(dirname "$out")"
ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size "${WIDTH}x${HEIGHT}" \
    -i "$display+$X,$Y" -frames:v 1 "$out"
echo "wrote $out (${WIDTH}x${HEIGHT})"
