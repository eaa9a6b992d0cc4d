#!/usr/bin/env bash
# Ctrl-Z while faultbox waits for its key, in an 80 x 25 tmux pane with an
# interactive shell: the shell gets its terminal back in line mode, and
# after "fg" the box is drawn again and a key still ends faultbox.
#
#   tmux_stop_test.sh FAULTBOX WORKDIR
set -u

faultbox=$1 work=$2
. "$(cd "$(dirname "$0")/../support" && pwd)/tmux.sh"

rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
printf 'host data\r\n' >ERROR.OUT

socket="plume-stop-test-$$"

tmuxc new-session -d -x 80 -y 25 -c "$work" "env TERM=screen LC_ALL=C.UTF-8 PS1='$ ' bash --norc --noprofile -i" ||
    { echo "FAIL: tmux did not start"; exit 1; }
# A stopped job ends a command list, so faultbox stands alone on its line.
tmuxc send-keys -t 0 "stty -a >modes.before" Enter
wait_file modes.before || { echo "FAIL: the shell did not start"; exit 1; }
tmuxc send-keys -t 0 "'$faultbox'" Enter

wait_pane shown "Press any key to continue..." || { echo "FAIL: no warning box"; exit 1; }

tmuxc send-keys -t 0 C-z
wait_pane shown "Stopped" || fail "faultbox did not stop on Ctrl-Z"
tmuxc send-keys -t 0 "stty -a >modes.stopped" Enter
wait_file modes.stopped || fail "the shell took no command while faultbox was stopped"
modes() { tr ' ;' '\n\n' <"$1" | grep -xE -- '-?(icanon|echo|isig|icrnl|ixon)' | sort; }
if [ "$(modes modes.before)" != "$(modes modes.stopped)" ]; then
    fail "the terminal modes differ while faultbox is stopped:"
    diff <(modes modes.before) <(modes modes.stopped)
fi

tmuxc send-keys -t 0 clear Enter
wait_pane gone "Press any key to continue..." || fail "the pane did not clear"
tmuxc send-keys -t 0 fg Enter
wait_pane shown "Press any key to continue..." || fail "the box was not drawn again after fg"
# A key sent before faultbox starts waiting is discarded: press again if
# the box is still up after a while.
ended=no
for _ in 1 2 3 4 5; do
    tmuxc send-keys -t 0 x
    for _ in $(seq 1 20); do
        tmuxc capture-pane -p -t 0 | grep -qF "Press any key to continue..." || { ended=yes; break; }
        sleep 0.1
    done
    [ $ended = yes ] && break
done
[ $ended = yes ] || fail "faultbox did not end after a key"
# The status of fg is that of the job.
tmuxc send-keys -t 0 "echo \$? >faultbox.rc" Enter
wait_file faultbox.rc || fail "faultbox did not end after a key"
[ "$(cat faultbox.rc 2>/dev/null)" = 0 ] || fail "faultbox ended with status $(cat faultbox.rc 2>/dev/null)"

finish "stop test"
