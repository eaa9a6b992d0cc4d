#!/usr/bin/env bash
# Ctrl-C while faultbox waits for its key, in an 80 x 25 tmux pane: the
# program ends by the interrupt and the terminal gets back its line mode,
# its echo and its cursor.
#
#   tmux_interrupt_test.sh FAULTBOX WORKDIR
set -u

faultbox=$1 work=$2
. "$(cd "$(dirname "$0")/../support" && pwd)/tmux.sh"

rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
printf 'host data\r\n' >ERROR.OUT

# A trap (not an ignored signal) keeps the pane's shell alive after the
# interrupt while faultbox itself gets the default disposition.
cat >pane.sh <<EOF
trap 'echo interrupted' INT
stty -a >modes.before
'$faultbox'
echo \$? >faultbox.rc
stty -a >modes.after
exec sleep 60
EOF

socket="plume-interrupt-test-$$"
tmuxc new-session -d -x 80 -y 25 -c "$work" "env TERM=screen LC_ALL=C.UTF-8 bash pane.sh" ||
    { echo "FAIL: tmux did not start"; exit 1; }

wait_pane shown "Press any key to continue..." || { echo "FAIL: no warning box"; exit 1; }
[ "$(tmuxc display -p -t 0 '#{cursor_flag}')" = 0 ] || fail "the cursor shows while the box is up"

tmuxc send-keys -t 0 C-c
wait_file modes.after || { echo "FAIL: faultbox did not end on Ctrl-C"; exit 1; }

[ "$(cat faultbox.rc)" = 130 ] || fail "faultbox ended with status $(cat faultbox.rc), not by the interrupt (130)"
modes() { tr ' ' '\n' <"$1" | grep -xE -- '-?(icanon|echo|isig|icrnl|ixon)' | sort; }
if [ "$(modes modes.before)" != "$(modes modes.after)" ]; then
    fail "the terminal modes differ after the interrupt:"
    diff <(modes modes.before) <(modes modes.after)
fi
[ "$(tmuxc display -p -t 0 '#{cursor_flag}')" = 1 ] || fail "the cursor is still hidden after the interrupt"

finish "interrupt test"
