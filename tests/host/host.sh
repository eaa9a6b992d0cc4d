#!/usr/bin/env bash
# Acts as the host menu program for one case: writes a model's input files
# in a fresh folder, starts the model, looks for "ERROR.OUT" and, when the
# run failed, starts faultbox, then checks what each side left behind.
#
#   host.sh CASE FAULTBOX VALTOR PUFF KTL WORKDIR
#
# On failure the work folder is kept for reading.
set -u

case_name=$1 faultbox=$2 valtor=$3 puff=$4 ktl=$5 work=$6

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
skip() {
    echo "SKIP: $*"
    exit 77
}
need() {
    [ -x "$2" ] || { echo "FAIL: $1 ($2) is no program, so the $case_name case cannot run"; exit 1; }
}

rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1

# The host keeps what it sent to the model in "ERROR.OUT" before the start.
host_data() { cp "$1" ERROR.OUT; }

# Runs the model as the host does; afterwards a surviving "ERROR.OUT" means
# the run failed and faultbox is started. Standard input of faultbox is not
# a terminal here, so it writes its warning as plain lines.
ran_faultbox=no
after_model() {
    if [ -e ERROR.OUT ]; then
        cp ERROR.OUT ERROR.OUT.before
        ran_faultbox=yes
        timeout 20 "$faultbox" </dev/null >faultbox.out 2>faultbox.err
        echo "$?" >faultbox.rc
    fi
}

# The model's console lines as the display rows they became: CR LF ends a
# row; each row padded to 80 columns. Prints rows FIRST.. (1-based).
display_rows_of() {
    tr -d '\r' <"$1" | awk -v first="$2" 'NR >= first { printf "%-80s\r\n", $0 }'
}

# ERROR.OUT must be what the host put there followed by four 80-column rows
# of the display, starting with the model's first message.
check_capture() {
    local messages=$1 model=$2
    [ "$ran_faultbox" = yes ] || { fail "the run left no ERROR.OUT, so faultbox was not started"; return; }
    [ "$(cat faultbox.rc)" = 0 ] || fail "faultbox ended with status $(cat faultbox.rc): $(cat faultbox.err)"
    {
        cat ERROR.OUT.before
        display_rows_of "$messages" 1 | head -n 4
        for _ in 1 2 3 4; do printf '%-80s\r\n' ''; done
    } | head -c "$(($(stat -c %s ERROR.OUT.before) + 4 * 82))" >ERROR.OUT.expected
    if ! cmp -s ERROR.OUT ERROR.OUT.expected; then
        fail "ERROR.OUT is not the host's data plus the four display rows"
        diff <(cat -A ERROR.OUT.expected) <(cat -A ERROR.OUT) | head -n 10
    fi
    grep -qx "WARNING: Error Occurred While Running $model Model" faultbox.out ||
        fail "faultbox does not name $model: $(head -n 1 faultbox.out)"
    # The first captured line, trimmed, is repeated in the warning.
    local first
    first=$(tr -d '\r' <"$messages" | head -n 1 | sed 's/^ *//; s/ *$//')
    grep -qxF "$first" faultbox.out || fail "the warning does not repeat the model's message '$first'"
    [ -e ERROR.OUT ] || fail "faultbox removed ERROR.OUT"
}

check_no_marker() {
    [ ! -e ERROR.OUT ] || fail "a successful run left ERROR.OUT"
    [ "$ran_faultbox" = no ] || fail "faultbox was started after a successful run"
}

check_files() {
    local f
    for f in "$@"; do
        [ -s "$f" ] || fail "$f is missing or empty"
    done
}

write_valtor_answers() {
    # Point source, flat rural terrain, full meteorology, automated
    # distances 100..1000 m, no discrete distances, no fumigation, no copy.
    printf '%s\r\n' "HOST CONTRACT: 30 M STACK, FLAT RURAL TERRAIN" P 100 30 1 10 400 293 0 2 N N N 1 Y "100 1000" N N N >VALTOR.IN
    printf '0 0\r\n' >DISTNUM
}

write_ipuf() {
    # One case with every group and the summary flag set.
    printf '%s\r\n' "HOST CONTRACT: 1000 G PUFF AT 10 M" 1 "0 0 0 1" "1000 10 5 5" "2 500 60 2" 1 "1 0 0" 3 0.1 >IPUF.DAT
}

write_ktlin() {
    # Report to a file, two wind speeds, three receptors, rural.
    printf '%s\r\n' "HOST CONTRACT KTL" 1 10 0.5 250 10 100 70 1 70 60 60 2 2 "1 5" 3 "100 500 1000" \
        "293 293 293 293 293 293" 1 KTL.OUT 0 >KTLIN.DAT
}

ktl_messages() {
    cp "$(dirname "$ktl")/ErMsg.Dat" . || fail "no ErMsg.Dat beside ktl"
}

# The line of ErMsg.Dat for a failure code, trimmed (35-byte records).
message_record() {
    dd if=ErMsg.Dat bs=35 skip=$(($1 - 1)) count=1 2>/dev/null | sed 's/^ *//; s/ *$//'
}

case "$case_name" in
valtor_success)
    need valtor "$valtor"
    write_valtor_answers
    host_data VALTOR.IN
    timeout 60 "$valtor" <VALTOR.IN >console.out
    after_model
    check_no_marker
    check_files VALTOR.OUT VALTOR1.OUT VALTOR2.OUT VALTOR3.OUT VALTOR.DAT GRAPH.FIL
    ;;
valtor_short_answers)
    need valtor "$valtor"
    # The answers end after the emission rate: the stack height cannot be read.
    printf '%s\r\n' "HOST CONTRACT: ANSWERS END EARLY" P 100 >VALTOR.IN
    printf '0 0\r\n' >DISTNUM
    host_data VALTOR.IN
    timeout 60 "$valtor" <VALTOR.IN >console.out
    after_model
    grep -q "^ERROR READING: HS" console.out || fail "valtor did not report the unread answer: $(head -n 1 console.out)"
    grep -q "Stop - Program terminated\." console.out || fail "valtor did not print the stop message"
    check_capture console.out VALTOR
    ;;
puff_success)
    need puff "$puff"
    write_ipuf
    host_data IPUF.DAT
    timeout 60 "$puff" >console.out
    after_model
    check_no_marker
    check_files PUFF.OUT GRAPH.FIL
    grep -q "100 % Complete" console.out || fail "puff showed no end of its progress line"
    ;;
puff_bad_case_file)
    need puff "$puff"
    # The release height is text.
    printf '%s\r\n' "HOST CONTRACT: BAD SOURCE GROUP" 1 "0 0 0 1" "1000 ten 5 5" "2 500 60 2" 0 3 >IPUF.DAT
    host_data IPUF.DAT
    timeout 60 "$puff" >console.out
    after_model
    grep -q "IPUF.DAT" console.out || fail "puff's message does not name the case file: $(head -n 1 console.out)"
    check_capture console.out PUFF
    ;;
ktl_success)
    need ktl "$ktl"
    ktl_messages
    write_ktlin
    host_data KTLIN.DAT
    timeout 60 "$ktl" </dev/null >console.out
    after_model
    check_no_marker
    check_files KTL.OUT graph.fil
    ;;
ktl_without_error_out)
    need ktl "$ktl"
    ktl_messages
    write_ktlin
    # No ERROR.OUT: everything is written, then the deletion fails.
    timeout 60 "$ktl" </dev/null >console.out
    after_model
    check_files KTL.OUT graph.fil
    expected=$(message_record 53)
    [ -n "$expected" ] || fail "ErMsg.Dat has no record 53"
    tr -d '\r' <console.out | grep -qxF "$expected" || fail "ktl did not show record 53 ('$expected')"
    [ ! -e ERROR.OUT ] || fail "ktl created ERROR.OUT"
    [ "$ran_faultbox" = no ] || fail "the host started faultbox although no ERROR.OUT was left"
    ;;
ktl_short_input)
    need ktl "$ktl"
    ktl_messages
    # The file ends after the stack height.
    printf '%s\r\n' "HOST CONTRACT KTL SHORT" 1 10 0.5 250 10 >KTLIN.DAT
    host_data KTLIN.DAT
    timeout 60 "$ktl" </dev/null >console.out
    expected=$(message_record 62)
    tr -d '\r' <console.out | grep -qxF "$expected" || fail "ktl did not show record 62 ('$expected')"
    [ -e ERROR.OUT ] || fail "the failed run removed ERROR.OUT"
    if [ ! -e DISPLAY.IMG ]; then
        [ "$failures" -eq 0 ] || exit 1
        skip "ktl does not draw through the text display yet, so faultbox cannot read its message"
    fi
    after_model
    check_capture console.out KTL
    ;;
*)
    echo "unknown case $case_name"
    exit 2
    ;;
esac

if [ "$failures" -ne 0 ]; then
    echo "host case $case_name: $failures check(s) failed; files kept in $work"
    exit 1
fi
echo "host case $case_name: passed"
