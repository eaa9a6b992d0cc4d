#!/usr/bin/env bash
# Uses an installed copy of the programs as a new user would: from a fresh
# empty folder outside the source tree, with nothing but PREFIX/bin on the
# PATH and an otherwise empty environment.
#
#   scripts/installed-check.sh PREFIX [REFERENCE_VALTOR_OUT]
#
# It runs every program's --version, writes a VALTOR scenario with
# "plumehost new" and runs it (in process, and as the installed valtor
# program with --processes), runs the bundled KTL scenario both ways (the
# message file the run gets must be the installed one's bytes), and runs
# the bundled VALTOR example by hand;
# given a VALTOR.OUT of the same example from the tested build, the report
# must be the same bytes. It also checks that the manual pages and the
# bash completion are in place, that the installed Python module runs, that
# "plumehost verify" passes and that the shipped data sets give the stored
# scorecard.
set -euo pipefail
prefix=$(cd "$1" && pwd)
reference=${2:-}
data=$prefix/share/plume

work=$(mktemp -d "${TMPDIR:-/tmp}/plume-installed-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/home" "$work/user"
cd "$work/user"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
# Runs an installed program with only PREFIX/bin on the PATH.
installed() {
    env -i PATH="$prefix/bin" HOME="$work/home" LANG=C.UTF-8 PLUME_FIXED_TIME="2026-01-02 03:04:05" "$@"
}

echo "== installed programs in $prefix"
for program in valtor puff ktl faultbox plumehost; do
    [ -x "$prefix/bin/$program" ] || fail "$prefix/bin/$program is missing"
    installed "$program" --version
    [ -s "$prefix/share/man/man1/$program.1.gz" ] || fail "no manual page for $program"
done
[ -s "$data/ErMsg.Dat" ] || fail "$data/ErMsg.Dat is missing"
completion=$prefix/share/bash-completion/completions/plumehost
[ -s "$completion" ] || fail "the bash completion of plumehost is missing"
bash -c 'source "$1" && complete -p plumehost' sh "$completion" > /dev/null ||
    fail "the bash completion does not register for plumehost"

# run_scenario FILE DIR [OPTION]: plumehost run, which must succeed.
run_scenario() {
    installed plumehost run "$1" --out "$2" "${@:3}" > "$2.log" || fail "plumehost run $*: $(cat "$2.log")"
    [ ! -e "$2/ERROR.OUT" ] || fail "$2/ERROR.OUT is left"
    grep -q '"status": "ok"' "$2/result.json" || fail "$2/result.json is not ok"
    grep -q '"version": "' "$2/result.json" || fail "$2/result.json has no version"
    grep "^Results in" "$2.log"
}

echo "== plumehost verify: the installed reference cases, byte for byte"
installed plumehost verify --report --out verify > verify.log || fail "plumehost verify: $(cat verify.log)"
grep -q '^VERIFIED: every output' verify.log || fail "plumehost verify gave no verdict: $(cat verify.log)"
grep -E '^(valtor|puff|ktl) |^VERIFIED' verify.log
[ -s verify/report.pdf ] && [ -s verify/report.html ] || fail "plumehost verify --report wrote no report"

echo "== plumehost validate: the shipped data sets give the stored scorecard"
installed plumehost validate "$data/validation" --out validation --no-plots > validation.log ||
    fail "plumehost validate: $(cat validation.log)"
cmp validation/scorecard.json "$data/validation/scorecard.json" || fail "the scorecard of the install differs"
echo "the installed data sets give the stored scorecard"

echo "== plumehost new valtor, check, run"
installed plumehost new valtor > stack.toml
installed plumehost check stack.toml
run_scenario stack.toml valtor-run
run_scenario stack.toml valtor-processes --processes
cmp valtor-run/VALTOR.OUT valtor-processes/VALTOR.OUT || fail "valtor in process and the installed valtor differ"

echo "== plumehost run of the bundled KTL scenario"
run_scenario "$data/examples/scenarios/ktl-vent.toml" ktl-run
run_scenario "$data/examples/scenarios/ktl-vent.toml" ktl-processes --processes
for run in ktl-run ktl-processes; do
    cmp "$data/ErMsg.Dat" $run/ErMsg.Dat || fail "$run/ErMsg.Dat is not the installed message file"
done

echo "== the bundled VALTOR example by hand"
mkdir by-hand
cp "$data/examples/valtor/VALTOR.IN" "$data/examples/valtor/DISTNUM" by-hand/
(cd by-hand && installed valtor < VALTOR.IN > console.txt) || fail "valtor ended with status $?"
[ ! -e by-hand/ERROR.OUT ] || fail "by-hand/ERROR.OUT is left"
if [ -n "$reference" ]; then
    cmp "$reference" by-hand/VALTOR.OUT || fail "the installed valtor wrote another VALTOR.OUT than the tested build"
    echo "VALTOR.OUT is the tested build's, byte for byte"
fi
# PLUME_PYTHON=0: a build without the module (a sanitized build).
if [ "${PLUME_PYTHON:-1}" != 0 ]; then
    echo "== the plume Python module"
    # Debian's interpreter, with only the install's module folder added.
    pydir=$prefix/lib/python3/dist-packages
    [ -f "$pydir/plume/__init__.py" ] || fail "$pydir/plume is missing"
    installed PYTHONPATH="$pydir" /usr/bin/python3 -c '
import json, plume, sys
assert plume.__file__.startswith(sys.argv[1]), plume.__file__
r = plume.run(sys.argv[2])
expected = json.load(open("ktl-run/result.json"))
assert r.maxima == expected["maxima"], (r.maxima, expected["maxima"])
print("plume", plume.__version__, "from", plume.__file__, "gives the maxima of plumehost run")
' "$pydir" "$data/examples/scenarios/ktl-vent.toml" || fail "the installed plume module does not run"
fi
echo "ok: the install in $prefix works from $work/user"
