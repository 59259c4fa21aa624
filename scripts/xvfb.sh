# Sourced by scripts that need a private X display. start_xvfb picks the first free
# display number (no lock file, no socket), starts Xvfb there without TCP, waits for its
# socket, and sets $display and $xvfb_pid; the caller kills $xvfb_pid when done.
start_xvfb() {
    display=
    for n in $(seq 90 140); do
        if [[ ! -e /tmp/.X$n-lock && ! -e /tmp/.X11-unix/X$n ]]; then display=":$n"; break; fi
    done
    [[ -n "$display" ]] || { echo "no free X display number" >&2; return 1; }
    Xvfb "$display" -screen 0 "${1:-1600x1000x24}" -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 100); do
        [[ -e /tmp/.X11-unix/X${display#:} ]] && break
        sleep 0.05
    done
}

# start_window_manager DISPLAY: starts openbox (no bindings of its own, see
# tests/support/openbox-rc.xml) on the display and waits until it manages windows; sets
# $wm_pid, which the caller kills when done. Without openbox the tests that need a window
# manager fail and say why.
start_window_manager() {
    wm_pid=
    command -v openbox >/dev/null || { echo "openbox is not installed (scripts/deps.sh)" >&2; return 0; }
    local ready
    ready=$(mktemp -u "${TMPDIR:-/tmp}/tx-wm-ready-XXXXXX")
    DISPLAY=$1 openbox --sm-disable --config-file "$PWD/tests/support/openbox-rc.xml" \
        --startup "touch $ready" >/dev/null 2>&1 &
    wm_pid=$!
    for _ in $(seq 1 200); do
        [[ -e "$ready" ]] && break
        kill -0 "$wm_pid" 2>/dev/null || { echo "openbox did not start" >&2; wm_pid=; return 0; }
        sleep 0.05
    done
    rm -f "$ready"
    export TX_WINDOW_MANAGER=openbox
}
