#!/usr/bin/env bash
# Runs a command inside the D-Bus session that dbus-run-session made, with a secret store
# of its own: gnome-keyring-daemon, unlocked, keeping its keyring in a temporary folder.
# Usage (from run-tests.sh): dbus-run-session -- scripts/keyring-session.sh COMMAND...
# The bus itself was started with HOME and the XDG folders pointing into that temporary
# folder (TX_KEYRING_HOME), so a keyring the bus starts on demand never is the user's own;
# the command gets the real HOME back (TX_REAL_HOME).
set -euo pipefail

keyring_pid=
cleanup() { [[ -n "$keyring_pid" ]] && kill "$keyring_pid" 2>/dev/null || true; }
trap cleanup EXIT

# A newline on stdin unlocks the new login keyring with an empty password; an empty
# stdin would ask for a password through a prompt window.
gnome-keyring-daemon --foreground --unlock --components=secrets <<<"" >/dev/null 2>&1 &
keyring_pid=$!

has_secrets() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
        grep -q 'boolean true'
}
for _ in $(seq 100); do
    has_secrets && break
    kill -0 "$keyring_pid" 2>/dev/null || { echo "gnome-keyring-daemon did not start" >&2; exit 1; }
    sleep 0.05
done
has_secrets || { echo "gnome-keyring-daemon did not take org.freedesktop.secrets" >&2; exit 1; }

# Tests that write secrets run only where this variable says the store is a private one.
export TX_TEST_KEYRING=1
export HOME=$TX_REAL_HOME
if [[ -n "${TX_REAL_XDG_DATA_HOME:-}" ]]; then export XDG_DATA_HOME=$TX_REAL_XDG_DATA_HOME; else unset XDG_DATA_HOME; fi
if [[ -n "${TX_REAL_XDG_RUNTIME_DIR:-}" ]]; then export XDG_RUNTIME_DIR=$TX_REAL_XDG_RUNTIME_DIR; else unset XDG_RUNTIME_DIR; fi
unset TX_REAL_HOME TX_REAL_XDG_DATA_HOME TX_REAL_XDG_RUNTIME_DIR TX_KEYRING_HOME
"$@"
