#!/usr/bin/env bash
# ktl with its report on the console of a real terminal (an 80 x 25 tmux
# pane): the pauses wait for a key, the progress line stands at row 14,
# column 35 in bright white on cyan, and the terminal gets back its modes
# after a complete run and after Ctrl-C at a pause.
#
#   tmux_console_test.sh KTL CASEDIR MESSAGES WORKDIR
set -u

ktl=$1 case_dir=$2 messages=$3 work=$4

. "$(cd "$(dirname "$0")/../support" && pwd)/tmux.sh"

# Starts ktl in a fresh pane in directory $1.
start() {
    rm -rf "$1" && mkdir -p "$1" || exit 1
    cp "$case_dir/KTLIN.DAT" "$case_dir/ERROR.OUT" "$messages" "$1/"
    cat >"$1/pane.sh" <<PANE
trap 'echo interrupted' INT
stty -a >modes.before
'$ktl'
echo \$? >ktl.rc
stty -a >modes.after
exec sleep 60
PANE
    [ -n "$socket" ] && tmuxc kill-server 2>/dev/null
    socket="plume-ktl-console-test-$$-$(basename "$1")"
    tmuxc new-session -d -x 80 -y 25 -c "$1" "env TERM=screen LC_ALL=C.UTF-8 bash pane.sh" ||
        { echo "FAIL: tmux did not start"; exit 1; }
}

wait_for_prompt() { wait_pane shown "Press any key to continue"; }

modes() { tr ' ' '\n' <"$1" | grep -xE -- '-?(icanon|echo|isig|icrnl|ixon|opost)' | sort; }
check_modes() {
    if [ "$(modes "$1/modes.before")" != "$(modes "$1/modes.after")" ]; then
        fail "the terminal modes differ after $2:"
        diff <(modes "$1/modes.before") <(modes "$1/modes.after")
    fi
}

# A complete run, one key per pause.
run="$work/complete"
start "$run"
wait_for_prompt || { echo "FAIL: no pause prompt"; exit 1; }
sleep 1
[ ! -e "$run/ktl.rc" ] || fail "ktl did not wait at its first pause"
keys=0
while [ ! -e "$run/ktl.rc" ] && [ $keys -lt 20 ]; do
    tmuxc send-keys -t 0 x
    keys=$((keys + 1))
    sleep 0.4
done
wait_file "$run/modes.after"
[ "$(cat "$run/ktl.rc" 2>/dev/null)" = 0 ] || fail "ktl ended with status $(cat "$run/ktl.rc" 2>/dev/null)"
[ ! -e "$run/ERROR.OUT" ] || fail "ERROR.OUT is still there after a complete run"
[ $keys -ge 6 ] || fail "ktl ended after $keys keys; the report has six pauses"
# The last progress line overwrites the report at row 14 from column 35.
row14=$(tmuxc capture-pane -p -t 0 | sed -n 14p)
[ "${row14:34:14}" = "100 % Complete" ] || fail "row 14 reads '$row14'"
# capture-pane -e writes a colour only where it changes.
tmuxc capture-pane -p -e -t 0 | grep -qE $'\e\\[(1;)?(37;)?46m' || fail "the display is not on cyan"
check_modes "$run" "a complete run"

# Ctrl-C at the first pause.
run="$work/interrupt"
start "$run"
wait_for_prompt || { echo "FAIL: no pause prompt"; exit 1; }
tmuxc send-keys -t 0 C-c
wait_file "$run/modes.after" || { echo "FAIL: ktl did not end on Ctrl-C"; exit 1; }
[ "$(cat "$run/ktl.rc")" = 130 ] || fail "ktl ended with status $(cat "$run/ktl.rc"), not by the interrupt (130)"
[ -e "$run/ERROR.OUT" ] || fail "the interrupted run removed ERROR.OUT"
check_modes "$run" "the interrupt"

finish "ktl console test"
