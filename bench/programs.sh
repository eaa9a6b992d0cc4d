#!/usr/bin/env bash
# Times the four programs against an empty C++ program built by the same
# compiler: each run a whole process (fork, exec, run, exit), the programs
# and the empty one interleaved round by round (in an order shuffled each
# round, so that no program keeps the same neighbours), the medians and spreads
# printed at the end. A benchmark, not a test: the machine may be busy, so
# read the ratios, and repeat when the spreads are wide.
#
#   bash bench/programs.sh [options] [BUILD_DIR]
#     --rounds N        timed rounds (default 40), after one untimed round
#     --same-dir        repeat each run in the directory of its previous
#                       run (outputs replaced) instead of a fresh one (by
#                       default every run has a new directory, and all of
#                       them are removed only after the last round: see
#                       bench/programs/timer.cpp for why)
#     --against DIR     also time the programs of another build (DIR/valtor/
#                       valtor ...) in the same rounds, e.g. a build of an
#                       older commit, for before/after figures; may be given
#                       more than once (the rows are named after DIR)
#     --raw FILE        keep the samples (one line per run) in FILE
#     --in-place        time the programs where they were built instead of
#                       copies of them (see below)
#
# The cases: valtor on its bundled example (building with cavity, full
# meteorology, automated distances with refinement, discrete distances,
# both fumigations); puff on two cases; ktl with nine wind speeds and 15
# receptors, the report to the console (standard output a file); faultbox
# on the display a failed valtor run left. Standard input is the answer
# file for valtor and /dev/null for the others. The ratios are to "empty"
# (int main() {} built by the same compiler with its default link);
# "empty-static" is the same linked as the programs are by default
# (-static-pie), the floor of a program's start.
#
# Every program, the empty ones included, is timed as a copy made in the
# stage directory, as an installed program is a copy: a file just written
# by the linker sits in the system's file cache in small pieces, and a
# multi-megabyte program started from it spends up to a fifth more time
# mapping its pages than the same bytes copied (written as a whole file).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)

rounds=40 mode=fresh raw= build= inplace=
against=()
while [ $# -gt 0 ]; do
    case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --same-dir) mode=same; shift ;;
    --against) against+=("$(cd "$2" && pwd)"); shift 2 ;;
    --raw) raw=$2; shift 2 ;;
    --in-place) inplace=1; shift ;;
    -h | --help) sed -n '2,30p' "$0"; exit 0 ;;
    -*) echo "programs.sh: unknown option $1" >&2; exit 2 ;;
    *) build=$1; shift ;;
    esac
done
build=$(cd "${build:-$top/build}" && pwd)

cmake --build "$build" --target valtor puff ktl faultbox program_timer empty_process empty_process_static >/dev/null

stage=$(mktemp -d "${TMPDIR:-/tmp}/programs-bench-XXXXXX")
trap 'rm -rf "$stage"' EXIT

# The program PROGRAM (a path under BUILD) to time: a copy in the stage
# directory, or the file itself with --in-place.
program() {  # program LABEL PATH
    if [ -n "$inplace" ]; then echo "$2"; return; fi
    local copy=$stage/bin/$1/$(basename "$2")
    mkdir -p "$(dirname "$copy")"
    cp "$2" "$copy"
    echo "$copy"
}

# The input folders, one per program and build (ktl's message file comes
# from its build).
inputs() {  # inputs LABEL BUILD
    local d=$stage/inputs/$1
    mkdir -p "$d/valtor" "$d/puff" "$d/ktl" "$d/faultbox"
    cp "$top/examples/valtor/VALTOR.IN" "$top/examples/valtor/DISTNUM" "$d/valtor/"
    cp "$top/tests/puff/cases/two_cases/IPUF.DAT" "$d/puff/"
    cp "$here/programs/ktl_console/KTLIN.DAT" "$here/programs/ktl_console/ERROR.OUT" "$2/ktl/ErMsg.Dat" "$d/ktl/"
    # A valtor run whose answers end early leaves its messages on the display.
    printf '%s\r\n' "BENCHMARK: ANSWERS END EARLY" P 100 >"$d/faultbox/VALTOR.IN"
    printf '0 0\r\n' >"$d/faultbox/DISTNUM"
    printf 'host data\r\n' >"$d/faultbox/ERROR.OUT"
    (cd "$d/faultbox" && "$2/valtor/valtor" <VALTOR.IN >/dev/null 2>&1 || true)
    printf 'host data\r\n' >"$d/faultbox/ERROR.OUT"
}

jobs=$stage/jobs
: >"$jobs"
add_jobs() {  # add_jobs PREFIX BUILD
    local label=${1%:}
    inputs "${label:-this}" "$2"
    local d=$stage/inputs/${label:-this}
    printf '%s\t%s\t%s\t%s\t%s\n' \
        "${1}valtor" "$(program "${label:-this}" "$2/valtor/valtor")" "$d/valtor" VALTOR.IN "$mode" \
        "${1}puff" "$(program "${label:-this}" "$2/puff/puff")" "$d/puff" - "$mode" \
        "${1}ktl" "$(program "${label:-this}" "$2/ktl/ktl")" "$d/ktl" - "$mode" \
        "${1}faultbox" "$(program "${label:-this}" "$2/faultbox/faultbox")" "$d/faultbox" - "$mode" >>"$jobs"
}
printf 'empty\t%s\t-\t-\t%s\n' "$(program empty "$build/bench/programs/empty_process")" "$mode" >>"$jobs"
printf 'empty-static\t%s\t-\t-\t%s\n' "$(program empty "$build/bench/programs/empty_process_static")" "$mode" >>"$jobs"
add_jobs "" "$build"
for other in "${against[@]}"; do
    add_jobs "$(basename "$other"):" "$other"
done

samples=$stage/samples
"$build/bench/programs/program_timer" "$rounds" "$stage/runs" "$jobs" >"$samples"
[ -n "$raw" ] && cp "$samples" "$raw"

echo "build: $build   rounds: $rounds   run directory: $mode   programs: ${inplace:+as built}${inplace:-copies}"
for other in "${against[@]}"; do echo "$(basename "$other"): $other"; done
/usr/bin/python3 - "$samples" "$jobs" <<'PY'
import statistics, sys
from collections import defaultdict

# The rows in the order of the job file (the rounds ran them shuffled).
order = [line.split("\t")[0] for line in open(sys.argv[2]) if line.strip()]

wall, cpu, rss, status = defaultdict(dict), defaultdict(dict), defaultdict(list), defaultdict(set)
for line in open(sys.argv[1]):
    r, name, w, c, m, s = line.split("\t")
    wall[name][int(r)] = int(w)
    cpu[name][int(r)] = max(int(c), 1)
    rss[name].append(int(m))
    status[name].add(int(s))

def quartiles(xs):
    xs = sorted(xs)
    q = statistics.quantiles(xs, n=4, method="inclusive") if len(xs) > 1 else [xs[0]] * 3
    return q[0], q[1], q[2]

def ratios(times, base):
    return quartiles([times[r] / base[r] for r in times if r in base])

print(f"{'':<22}{'wall ms':>26}{'wall / empty':>20}{'cpu ms':>10}{'cpu / empty':>20}{'max RSS':>9}")
print(f"{'program':<22}{'median  (p25-p75)':>26}{'median (p25-p75)':>20}{'median':>10}{'median (p25-p75)':>20}{'kB':>9}  exit")
for name in sorted(wall, key=order.index):
    lo, med, hi = quartiles(list(wall[name].values()))
    rlo, rmed, rhi = ratios(wall[name], wall["empty"])
    clo, cmed, chi = ratios(cpu[name], cpu["empty"])
    print(f"{name:<22}{f'{med / 1000:.3f} ({lo / 1000:.3f}-{hi / 1000:.3f})':>26}"
          f"{f'{rmed:.2f} ({rlo:.2f}-{rhi:.2f})':>20}{statistics.median(cpu[name].values()) / 1000:>10.3f}"
          f"{f'{cmed:.2f} ({clo:.2f}-{chi:.2f})':>20}{int(statistics.median(rss[name])):>9}"
          f"  {','.join(map(str, sorted(status[name])))}")
print("x / empty: the median and quartiles over the rounds of (program / empty program in the same round);")
print("wall: fork to the end of wait; cpu: user + system time of the program")
PY
