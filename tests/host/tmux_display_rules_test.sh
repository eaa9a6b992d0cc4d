#!/usr/bin/env bash
# The display layer's rules in a real terminal (an 80 x 25 tmux pane):
#   - faultbox with its standard output redirected to a file, its standard
#     input the terminal: nobody sees the display, so it waits at most two
#     seconds for a key, writes the plain warning to the file, and leaves
#     the terminal's modes as they were;
#   - a resize while faultbox waits at its box, or while ktl waits at a page
#     pause: after the pane shrinks and grows again the display is drawn
#     again, without a key.
#
#   tmux_display_rules_test.sh FAULTBOX KTL KTL_CASE MESSAGES WORKDIR
set -u

faultbox=$1 ktl=$2 ktl_case=$3 messages=$4 work=$5
. "$(cd "$(dirname "$0")/../support" && pwd)/tmux.sh"
# The checks below count columns in characters.
export LC_ALL=C.UTF-8

rm -rf "$work"
mkdir -p "$work"

# start DIR SCRIPT: a fresh tmux server whose 80 x 25 pane runs SCRIPT in DIR.
start() {
    [ -n "$socket" ] && tmuxc kill-server 2>/dev/null
    socket="plume-display-rules-$$-$(basename "$1")"
    tmuxc new-session -d -x 80 -y 25 -c "$1" "env TERM=screen LC_ALL=C.UTF-8 bash $2" ||
        { echo "FAIL: tmux did not start"; exit 1; }
}

# The top-left COLUMNS x ROWS of a captured pane, trailing blanks dropped.
top_left() {
    local columns=$2 rows=$3 n=0 line
    while IFS= read -r line && [ $n -lt "$rows" ]; do
        line=${line:0:$columns}
        printf '%s\n' "${line%"${line##*[! ]}"}"
        n=$((n + 1))
    done <"$1"
    while [ $n -lt "$rows" ]; do
        echo
        n=$((n + 1))
    done
}

# wait_top_left DIR COLUMNS ROWS: waits (at most 10 s) until the pane shows
# the top-left of the display captured before in DIR/pane-before.txt.
wait_top_left() {
    top_left "$1/pane-before.txt" "$2" "$3" >"$1/want.txt"
    for _ in $(seq 1 100); do
        tmuxc capture-pane -p -t 0 >"$1/pane-now.txt"
        top_left "$1/pane-now.txt" "$2" "$3" >"$1/now.txt"
        cmp -s "$1/want.txt" "$1/now.txt" && return 0
        sleep 0.1
    done
    return 1
}

# The pane shrinks to 30 x 8 and grows back to 80 x 25 while the program
# waits for a key: each time the program draws its display again, the
# top-left part that fits and then all of it.
check_resize() {
    tmuxc capture-pane -p -t 0 >"$1/pane-before.txt"
    tmuxc resize-window -t 0 -x 30 -y 8
    wait_top_left "$1" 30 8 || fail "$2: the small pane does not show the display's top-left part"
    cp "$1/pane-now.txt" "$1/pane-small.txt"
    tmuxc resize-window -t 0 -x 80 -y 25
    wait_top_left "$1" 80 25 || fail "$2: the display is not drawn again after the pane grew"
}

modes() { tr ' ' '\n' <"$1" | grep -xE -- '-?(icanon|echo|isig|icrnl|ixon)' | sort; }

# ---- faultbox > out.txt
dir=$work/redirected
mkdir -p "$dir"
printf 'host data\r\n' >"$dir/ERROR.OUT"
cat >"$dir/pane.sh" <<EOF
stty -a >modes.before
'$faultbox' >out.txt
echo \$? >faultbox.rc
stty -a >modes.after
exec sleep 60
EOF
start "$dir" pane.sh
# Two seconds of waiting, and a generous margin for a busy machine.
if ! wait_file "$dir/modes.after"; then
    fail "faultbox with its output redirected did not end without a key"
else
    [ "$(cat "$dir/faultbox.rc")" = 0 ] || fail "faultbox ended with status $(cat "$dir/faultbox.rc")"
    grep -q "Press any key to continue" "$dir/out.txt" || fail "out.txt holds no plain warning"
    if [ "$(modes "$dir/modes.before")" != "$(modes "$dir/modes.after")" ]; then
        fail "the terminal modes differ after faultbox:"
        diff <(modes "$dir/modes.before") <(modes "$dir/modes.after")
    fi
fi

# ---- a resize at faultbox's box
dir=$work/faultbox_resize
mkdir -p "$dir"
printf 'host data\r\n' >"$dir/ERROR.OUT"
cat >"$dir/pane.sh" <<EOF
'$faultbox'
echo \$? >faultbox.rc
exec sleep 60
EOF
start "$dir" pane.sh
if wait_pane shown "Press any key to continue..."; then
    check_resize "$dir" faultbox
    [ ! -e "$dir/faultbox.rc" ] || fail "faultbox ended on the resize"
else
    fail "faultbox's box did not appear"
fi

# ---- a resize at ktl's page pause
dir=$work/ktl_resize
mkdir -p "$dir"
cp "$ktl_case/KTLIN.DAT" "$ktl_case/ERROR.OUT" "$messages" "$dir/"
cat >"$dir/pane.sh" <<EOF
'$ktl'
echo \$? >ktl.rc
exec sleep 60
EOF
start "$dir" pane.sh
if wait_pane shown "Press any key to continue"; then
    check_resize "$dir" ktl
    [ ! -e "$dir/ktl.rc" ] || fail "ktl went on past its pause on the resize"
else
    fail "ktl's page pause did not appear"
fi

finish "display rules test"
