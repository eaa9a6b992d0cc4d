#!/usr/bin/env bash
# Times `plumehost validate` of the two shipped data sets (Prairie Grass,
# Kincaid) pinned to two cores (taskset -c 0,1, --jobs 2): wall and CPU time
# (user + system) of the whole command, with and without the plots, as the
# median of the rounds with the lowest and highest. The target is under 2 s
# of wall time for both data sets.
#
#   bench/plumehost/validate_bench.sh [BUILD_DIR] [ROUNDS]
#   bench/plumehost/validate_bench.sh --large [BUILD_DIR] [PERIODS]
#
# --large times one evaluation of a made-up data set of PERIODS periods
# (default 100,000; five observations each, the Prairie Grass arcs) on two
# cores without plots, and gives its peak memory (/usr/bin/time -v).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
large=0
if [ "${1:-}" = "--large" ]; then large=1; shift; fi
build=${1:-$here/build}
host=$build/plumehost/plumehost
[ -x "$host" ] || { echo "no $host: build first" >&2; exit 2; }
work=$(mktemp -d /tmp/plumehost-validate-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

if [ "$large" = 1 ]; then
    periods=${2:-100000}
    /usr/bin/python3 "$here/bench/plumehost/validate_large.py" "$here/validation/data/prairie_grass" "$work/large" "$periods"
    /usr/bin/time -v taskset -c 0,1 "$host" validate "$work/large" --out "$work/out" --jobs 2 --no-plots \
        > "$work/log" 2> "$work/time"
    grep -E "Elapsed|User time|System time|Maximum resident" "$work/time"
    head -1 "$work/log"
    exit 0
fi

rounds=${2:-7}
# Prints "wall cpu" in seconds of one command.
timed() {
    /usr/bin/time -f "%e %U %S" -o "$work/t" "$@" > /dev/null
    awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$work/t"
}
for variant in plots no-plots; do
    : > "$work/$variant"
done
for ((r = 0; r < rounds; r++)); do
    rm -rf "$work/a" "$work/b"
    timed taskset -c 0,1 "$host" validate "$here/validation/data" --out "$work/a" --jobs 2 >> "$work/plots"
    timed taskset -c 0,1 "$host" validate "$here/validation/data" --out "$work/b" --jobs 2 --no-plots >> "$work/no-plots"
done
for variant in plots no-plots; do
    for col in 1 2; do
        sort -n -k$col "$work/$variant" | awk -v c=$col '{ v[NR] = $c } END { printf "%s %.3f (%.3f..%.3f) ", (c == 1 ? "wall" : "cpu"), v[int((NR + 1) / 2)], v[1], v[NR] }'
    done
    echo " s, validate of both data sets on 2 cores, $variant, $rounds rounds"
done
