#!/usr/bin/env bash
# The command line of one program: --help and --version answer on standard
# output with status 0; any other argument gives the usage on standard error
# and status 2. None of these opens a file of the directory: an empty
# directory stays empty (no ERROR.OUT, no DISPLAY.IMG) and a run directory
# keeps every file byte for byte, with its time stamps.
#
#   command_line_test.sh PROGRAM NAME VERSION WORKDIR
set -u

program=$1 name=$2 version=$3 work=$4

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work/empty" "$work/run"
# A model's run directory after a failed run: every input, the marker.
printf 'HOST DATA\r\n' > "$work/run/ERROR.OUT"
printf 'TITLE\r\n' > "$work/run/VALTOR.IN"
printf '1 0\r\n' > "$work/run/DISTNUM"
printf 'TITLE\r\n' > "$work/run/KTLIN.DAT"
printf 'TITLE\r\n' > "$work/run/IPUF.DAT"
touch -d '2001-02-03 04:05:06' "$work/run"/*

snapshot() { (cd "$1" && find . -printf '%p %s %T@ %m\n' | sort && find . -type f -exec md5sum {} + | sort); }

# check DIR EXPECTED_STATUS STREAM ARG...: runs the program in DIR and checks
# its status, that the other stream is empty and that DIR is unchanged.
check() {
    local dir=$1 want=$2 stream=$3
    shift 3
    local before
    before=$(snapshot "$dir")
    (cd "$dir" && "$program" "$@" > "$work/stdout" 2> "$work/stderr" < /dev/null)
    local status=$?
    local what="$name $*"
    [ "$status" -eq "$want" ] || fail "$what: exit status $status, not $want"
    [ "$(snapshot "$dir")" = "$before" ] || fail "$what: the directory changed: $(ls -A "$dir")"
    if [ "$stream" = stdout ]; then
        [ -s "$work/stderr" ] && fail "$what: wrote to standard error: $(cat "$work/stderr")"
        [ -s "$work/stdout" ] || fail "$what: nothing on standard output"
    else
        [ -s "$work/stdout" ] && fail "$what: wrote to standard output: $(cat "$work/stdout")"
        [ -s "$work/stderr" ] || fail "$what: nothing on standard error"
    fi
}

# check_bad DIR ARGS...: each ARGS word (split at blanks; "" is one empty
# argument) is a wrong command line.
check_bad() {
    local dir=$1 args
    shift
    for args in "$@"; do
        local words=()
        [ -z "$args" ] && words=("") || read -ra words <<< "$args"
        check "$dir" 2 stderr "${words[@]}"
        grep -qi "usage" "$work/stderr" || fail "$name '$args': no usage on standard error: $(cat "$work/stderr")"
    done
}

for dir in "$work/empty" "$work/run"; do
    check "$dir" 0 stdout --version
    line=$(cat "$work/stdout")
    [[ "$line" =~ ^$name\ \(plume\)\ ${version//./\\.}(\ \(git\ [0-9a-f]+(-dirty)?\))?$ ]] ||
        fail "$name --version: '$line' is not '$name (plume) $version [(git COMMIT)]'"

    check "$dir" 0 stdout --help
    grep -q "^Usage: $name" "$work/stdout" || grep -q "^Usage: .*$name" "$work/stdout" ||
        fail "$name --help: no usage line"

    bad=("--bogus" "-x" "VALTOR.IN" "")
    check_bad "$dir" "${bad[@]}"
    # The models take exactly one of the two options, alone.
    if [ "$name" != plumehost ]; then
        check_bad "$dir" "--help extra" "--version --help"
    fi
done

[ -z "$(ls -A "$work/empty")" ] || fail "files appeared in the empty directory: $(ls -A "$work/empty")"
[ "$failures" -eq 0 ] || exit 1
echo "ok: $name"
