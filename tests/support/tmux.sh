# What the terminal tests share: a private tmux server for the 80 x 25
# pane a program runs in, failure counting, and waiting for the pane or a
# file. Sourced by the tests, which set `socket` before the first tmuxc.

command -v tmux >/dev/null || { echo "SKIP: tmux is not installed"; exit 77; }

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

socket=
tmuxc() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'tmuxc kill-server 2>/dev/null' EXIT

# wait_pane shown|gone TEXT: waits (at most 10 s) until the pane shows TEXT,
# or no longer does.
wait_pane() {
    local want=$1 text=$2
    for _ in $(seq 1 100); do
        if tmuxc capture-pane -p -t 0 | grep -qF "$text"; then
            [ "$want" = shown ] && return 0
        else
            [ "$want" = gone ] && return 0
        fi
        sleep 0.1
    done
    return 1
}

# Waits (at most 10 s) until FILE exists and is not empty.
wait_file() {
    for _ in $(seq 1 100); do
        [ -s "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

# finish NAME: the test's verdict and status; the work files are kept when
# a check failed.
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$1: $failures check(s) failed; files kept in $work"
        exit 1
    fi
    echo "$1: passed"
}
