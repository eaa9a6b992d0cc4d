#!/usr/bin/env bash
# A failing valtor run and faultbox in a real terminal: an 80 x 25 tmux
# pane. Reads the pane while the warning box is up, presses a key, and
# checks that faultbox ends, the display is cleared and "ERROR.OUT" gained
# the four captured rows.
#
#   tmux_test.sh FAULTBOX VALTOR WORKDIR [LOCALE [TERM]]
#
# LOCALE (default C.UTF-8) is the pane's character set: with UTF-8 the box
# is drawn in Unicode frame characters, otherwise in the terminal's
# line-drawing set. TERM (default screen, 8 colours) names the terminal
# type; one without colours (vt100) is the monochrome display, whose
# shadow is drawn in light-shade characters.
set -u

faultbox=$1 valtor=$2 work=$3 locale=${4:-C.UTF-8} term=${5:-screen}
# The checks below count columns in characters.
export LC_ALL=C.UTF-8

. "$(cd "$(dirname "$0")/../support" && pwd)/tmux.sh"
[ -x "$valtor" ] || { echo "FAIL: valtor ($valtor) is no program"; exit 1; }

rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1

printf '%s\r\n' "TERMINAL TEST: ANSWERS END EARLY" P 100 >VALTOR.IN
printf '0 0\r\n' >DISTNUM
printf 'host data\r\n' >ERROR.OUT

# The host, as it runs in the pane.
cat >host-in-pane.sh <<EOF
'$valtor' <VALTOR.IN
if [ -e ERROR.OUT ]; then cp ERROR.OUT ERROR.OUT.before; '$faultbox'; echo \$? >faultbox.rc; fi
touch host.done
exec sleep 60
EOF

socket="plume-host-test-$$"

tmuxc new-session -d -x 80 -y 25 -c "$work" \
    "env TERM=$term LC_ALL=$locale bash host-in-pane.sh" || { echo "FAIL: tmux did not start"; exit 1; }

if ! wait_pane shown "Press any key to continue..."; then
    fail "the warning box did not appear; the pane shows:"
    tmuxc capture-pane -p -t 0
    exit 1
fi
tmuxc capture-pane -p -t 0 >pane-box.txt
tmuxc capture-pane -p -e -t 0 >pane-box-colours.txt

for text in "WARNING: Error Occurred While Running VALTOR Model" "ERROR READING: HS" \
    "Stop - Program terminated." "Data sent to the Model are saved in the file:" "'ERROR.OUT'"; do
    grep -qF "$text" pane-box.txt || fail "the box does not show '$text'"
done
# The texts stand at their columns inside the frame (rows 7..17, column 11).
row7=$(sed -n 7p pane-box.txt)
[ "${row7:10:50}" = "WARNING: Error Occurred While Running VALTOR Model" ] || fail "row 7 is '$row7'"
row9=$(sed -n 9p pane-box.txt)
[ "${row9:10:17}" = "ERROR READING: HS" ] || fail "row 9 is '$row9'"
row14=$(sed -n 14p pane-box.txt)
[ "${row14:35:11}" = "'ERROR.OUT'" ] || fail "row 14 is '$row14' (the centred text starts at column 36)"
row6=$(sed -n 6p pane-box.txt)
row18=$(sed -n 18p pane-box.txt)
case "$locale" in
*UTF-8* | *utf8*)
    [ "${row6:7:1}" = "┌" ] && [ "${row6:74:1}" = "┐" ] || fail "row 6 is no top frame: '$row6'"
    [ "${row18:7:1}" = "└" ] && [ "${row18:74:1}" = "┘" ] || fail "row 18 is no bottom frame: '$row18'"
    ;;
esac
if [ "$(tput -T "$term" colors 2>/dev/null || echo -1)" -ge 8 ]; then
    # Blue box, bright white text: the row of the title has a blue background.
    sed -n 7p pane-box-colours.txt | grep -q $'\e\\[[0-9;]*44m' || fail "the box row has no blue background"
else
    # Monochrome: the shadow is light shade on columns 6..7 and on row 19.
    case "$locale" in
    *UTF-8* | *utf8*)
        [ "${row7:5:2}" = "░░" ] || fail "row 7 has no shade at columns 6..7: '$row7'"
        row19=$(sed -n 19p pane-box.txt)
        [ "${row19:5:68}" = "$(printf '░%.0s' $(seq 1 68))" ] || fail "row 19 is no shadow: '$row19'"
        ;;
    esac
    sed -n 7p pane-box-colours.txt | grep -q $'\e\\[[0-9;]*4[0-7]m' && fail "a monochrome box uses colours"
fi

# faultbox discards keys typed before it starts waiting; a key sent in that
# instant is lost, so press again (every 2 s) until the host has ended.
for i in $(seq 0 99); do
    [ -e host.done ] && break
    [ $((i % 20)) -eq 0 ] && tmuxc send-keys -t 0 x
    sleep 0.1
done
[ -e host.done ] || fail "faultbox did not end after a key"
[ "$(cat faultbox.rc 2>/dev/null)" = 0 ] || fail "faultbox ended with status $(cat faultbox.rc 2>/dev/null)"

# tmux draws what faultbox wrote last in its own time: allow it a moment.
for _ in $(seq 1 20); do
    tmuxc capture-pane -p -t 0 >pane-after.txt
    grep -q '[^ ]' pane-after.txt || break
    sleep 0.1
done
if grep -q '[^ ]' pane-after.txt; then
    fail "the display is not clear after the key:"
    cat pane-after.txt
fi

{
    cat ERROR.OUT.before
    printf '%-80s\r\n' "ERROR READING: HS" "Stop - Program terminated." "" ""
} >ERROR.OUT.expected
if ! cmp -s ERROR.OUT ERROR.OUT.expected; then
    fail "ERROR.OUT did not gain the four display rows"
    diff <(cat -A ERROR.OUT.expected) <(cat -A ERROR.OUT) | head -n 10
fi

finish "terminal test ($locale, $term)"
