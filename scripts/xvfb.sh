# Sourced by scripts that need a private X display. start_xvfb starts Xvfb without TCP
# on a display number that Xvfb itself picks and locks (-displayfd), so that runs started
# at the same moment never share a display; it waits until the server takes connections,
# and sets $display and $xvfb_pid; the caller kills $xvfb_pid when done.
start_xvfb() {
    display=
    local ready n=
    ready=$(mktemp "${TMPDIR:-/tmp}/tx-xvfb-display-XXXXXX")
    Xvfb -displayfd 3 -screen 0 "${1:-1600x1000x24}" -nolisten tcp 3>"$ready" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 200); do
        n=$(head -n 1 "$ready")
        [[ -n "$n" ]] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.05
    done
    rm -f "$ready"
    [[ -n "$n" ]] || { echo "Xvfb did not start" >&2; return 1; }
    display=":$n"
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
