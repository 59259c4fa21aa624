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
