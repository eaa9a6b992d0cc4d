#!/usr/bin/env bash
# The CPU of a sweep row and the scaling of a sweep, for two builds side by
# side (a baseline, for example the landed main built in another worktree,
# and this one), interleaved round by round so that the load of a shared
# machine falls on both alike:
#   - CPU per row (user + system, one job) of 2,000 and 20,000 varied point
#     sources and of 2,000 mixed rows of all three models
#     (inventories.sh), less the CPU of a sweep of one row (the start);
#   - rows per second at --jobs 2 and the parallel efficiency from 1 to
#     every core: of wall time (one job / (cores x all)), which a loaded
#     machine holds down, and of CPU (one job / all), the work the threads
#     add;
#   - the wall time of `plumehost uncertainty` of 10,000 samples on every
#     core;
#   - with --instructions, the instructions a row of 200 point sources
#     takes (valgrind's callgrind, less a sweep of one row).
# Medians of the rounds with the lowest and highest.
#
#   bench/plumehost/sweep_cpu_bench.sh BASE_BUILD [BUILD] [ROUNDS] [--instructions]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
instructions=0
args=()
for a in "$@"; do
  if [ "$a" = --instructions ]; then instructions=1; else args+=("$a"); fi
done
base=${args[0]:?give the baseline build folder}
build=${args[1]:-$here/build}
rounds=${args[2]:-5}
cores=$(nproc)
work=$(mktemp -d /tmp/plumehost-cpu-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
"$here/bench/plumehost/inventories.sh" "$work" 1 200 2000 20000
head -2 "$work/points-2000.csv" > "$work/points-1.csv"
cp "$here/examples/scenarios/valtor-uncertain.toml" "$work/"

declare -A cpu wall ir
# One command: its wall time and user + system CPU, in seconds.
measure() {  # key host args...
  local key=$1 host=$2
  shift 2
  rm -rf "$work/out"
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$host" "$@" > /dev/null 2>&1 || true
  read -r w u s < "$work/time"
  wall[$key]="${wall[$key]:-} $w"
  cpu[$key]="${cpu[$key]:-} $(echo "$u + $s" | bc -l)"
}

names=(base new)
hosts=("$base/plumehost/plumehost" "$build/plumehost/plumehost")
for h in "${hosts[@]}"; do [ -x "$h" ] || { echo "no $h" >&2; exit 2; }; done
cd "$work"
for ((r = 1; r <= rounds; r++)); do
  for i in 0 1; do
    n=${names[$i]} h=${hosts[$i]}
    measure "$n start" "$h" sweep points-1.csv --out out --jobs 1
    for inv in points-2000 points-20000 mixed-2000; do
      measure "$n $inv 1" "$h" sweep $inv.csv --out out --jobs 1
    done
    for inv in points-2000 points-20000 mixed-2000; do
      measure "$n $inv 2" "$h" sweep $inv.csv --out out --jobs 2
      measure "$n $inv $cores" "$h" sweep $inv.csv --out out --jobs "$cores"
    done
    measure "$n uncertainty" "$h" uncertainty valtor-uncertain.toml --out out --samples 10000 --jobs "$cores"
  done
done

stats() {  # median min max of the numbers given
  printf '%s\n' $1 | sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[1], v[NR] }'
}
rowsOf() { case $1 in *-20000) echo 20000 ;; *) echo 2000 ;; esac; }

echo "$rounds interleaved rounds, $cores cores; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "median (lowest-highest); CPU per row is user + system at one job, less a sweep of one row"
for n in "${names[@]}"; do
  read -r s0 _ _ <<< "$(stats "${cpu["$n start"]}")"
  echo "$n: a sweep of one row takes $(printf '%.3f' "$s0") s of CPU"
  for inv in points-2000 points-20000 mixed-2000; do
    rows=$(rowsOf $inv)
    read -r c lo hi <<< "$(stats "${cpu["$n $inv 1"]}")"
    read -r w2 w2lo w2hi <<< "$(stats "${wall["$n $inv 2"]}")"
    # Efficiency per round, then its median.
    read -ra t1 <<< "${wall["$n $inv 1"]}"; read -ra tn <<< "${wall["$n $inv $cores"]}"
    eff=()
    for ((i = 0; i < rounds; i++)); do eff+=("$(echo "${t1[$i]} / ($cores * ${tn[$i]})" | bc -l)"); done
    read -r em el eh <<< "$(stats "${eff[*]}")"
    # CPU of one job over CPU of every core: 1 when the threads add no
    # work of their own (what wall time shows only on an idle machine).
    read -ra c1 <<< "${cpu["$n $inv 1"]}"; read -ra cn <<< "${cpu["$n $inv $cores"]}"
    ceff=()
    for ((i = 0; i < rounds; i++)); do ceff+=("$(echo "${c1[$i]} / ${cn[$i]}" | bc -l)"); done
    read -r cm cl ch <<< "$(stats "${ceff[*]}")"
    printf '  %-13s CPU/row %6.1f us (%.1f-%.1f)  jobs 2: %6.0f rows/s (%.0f-%.0f)\n' \
      "$inv" "$(echo "($c - $s0) / $rows * 1000000" | bc -l)" "$(echo "($lo - $s0) / $rows * 1000000" | bc -l)" \
      "$(echo "($hi - $s0) / $rows * 1000000" | bc -l)" "$(echo "$rows / $w2" | bc -l)" "$(echo "$rows / $w2hi" | bc -l)" \
      "$(echo "$rows / $w2lo" | bc -l)"
    printf '  %-13s efficiency 1->%d: wall %.2f (%.2f-%.2f), CPU %.2f (%.2f-%.2f)\n' "" "$cores" "$em" "$el" "$eh" \
      "$cm" "$cl" "$ch"
  done
  read -r u ulo uhi <<< "$(stats "${wall["$n uncertainty"]}")"
  printf '  uncertainty of 10,000 samples, %d jobs: %.3f s wall (%.3f-%.3f)\n' "$cores" "$u" "$ulo" "$uhi"
done

if [ "$instructions" = 1 ]; then
  command -v valgrind > /dev/null || { echo "no valgrind: no instruction counts" >&2; exit 0; }
  for i in 0 1; do
    for inv in points-1 points-200; do
      rm -rf out
      valgrind --tool=callgrind --callgrind-out-file="$work/cg" "${hosts[$i]}" sweep $inv.csv --out out --jobs 1 \
        > /dev/null 2> "$work/cg.err" || true
      ir[$i$inv]=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/cg.err")
    done
    printf '%s: %.3f M instructions a point-source row (callgrind, 200 rows less 1)\n' "${names[$i]}" \
      "$(echo "(${ir[${i}points-200]} - ${ir[${i}points-1]}) / 199 / 1000000" | bc -l)"
  done
fi
