# Sourced by the benchmark scripts.
# split_pair OURS... -- REFERENCE...: fills the caller's arrays `ours` and `ref` (declare
# them local first) with the two commands, split at the first "--".
split_pair() {
    local seen=0 arg
    ours=() ref=()
    for arg in "$@"; do
        if [[ $arg == "--" && $seen == 0 ]]; then seen=1; continue; fi
        if [[ $seen == 0 ]]; then ours+=("$arg"); else ref+=("$arg"); fi
    done
}
