#!/usr/bin/env bash
# Runs every test of a build folder with the services the tests need: a private D-Bus
# session with its own unlocked secret store, and an Xvfb display with a window manager
# (openbox) for the tests labelled x11, all on this machine only.
#
# The whole run goes on under the build's tx_testreaper: however it ends (finished,
# interrupted, killed), Xvfb, openbox, the bus, the services the bus started and anything
# a test left running end with it.
set -euo pipefail
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true

if [[ -z "${TX_RUN_TESTS_REAPED:-}" ]]; then
    reaper=$dir/tests/support/tx_testreaper
    [[ -x "$reaper" ]] || { echo "$reaper is missing: build the tests first (scripts/build.sh $dir)" >&2; exit 1; }
    TX_RUN_TESTS_REAPED=1 exec "$reaper" "$self" "$dir" "$@"
fi
unset TX_RUN_TESTS_REAPED

xvfb_pid=
wm_pid=
keyring_home=$(mktemp -d "${TMPDIR:-/tmp}/tx-keyring.XXXXXX")
cleanup() {
    local pid
    for pid in $wm_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    done
    # gvfs's FUSE daemon can still have its folder mounted under the private runtime
    # folder when the bus session has ended; a busy mount must not fail the run.
    local fuse=$keyring_home/run/gvfs
    if mountpoint -q "$fuse" 2>/dev/null; then
        fusermount3 -u -z "$fuse" 2>/dev/null || umount -l "$fuse" 2>/dev/null || true
    fi
    rm -rf "$keyring_home" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

source scripts/xvfb.sh
start_xvfb
start_window_manager "$display"
export TX_XVFB_DISPLAY=$display
export QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY

# The bus starts on demand only the services the tests use (the desktop's file-system
# daemons and settings store, the secret store, accessibility), never an application
# that a desktop installs as a service (a file manager's FileManager1, a notification
# daemon).
services=$keyring_home/dbus-services
mkdir -p "$services"
IFS=: read -ra data_dirs <<<"${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
for data in "${data_dirs[@]}" /usr/share; do
    for file in "$data"/dbus-1/services/{org.gtk.vfs.,ca.desrt.dconf,org.freedesktop.secrets,org.gnome.keyring,org.a11y.}*.service; do
        if [[ -e "$file" && ! -e "$services/${file##*/}" ]]; then
            ln -s "$file" "$services/${file##*/}"
        fi
    done
done
cat >"$keyring_home/session.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=${TMPDIR:-/tmp}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <limit name="max_incoming_bytes">1000000000</limit>
  <limit name="max_outgoing_bytes">1000000000</limit>
  <limit name="max_message_size">1000000000</limit>
  <limit name="service_start_timeout">120000</limit>
</busconfig>
EOF

jobs=$(nproc)
mkdir -p "$keyring_home/data" "$keyring_home/run"
chmod 700 "$keyring_home/run"
TX_REAL_HOME=$HOME TX_REAL_XDG_DATA_HOME=${XDG_DATA_HOME:-} \
    TX_REAL_XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-} TX_KEYRING_HOME=$keyring_home \
    HOME=$keyring_home XDG_DATA_HOME=$keyring_home/data XDG_RUNTIME_DIR=$keyring_home/run \
    dbus-run-session --config-file="$keyring_home/session.conf" -- \
    scripts/keyring-session.sh ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
