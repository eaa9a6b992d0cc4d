#!/usr/bin/env bash
# Times whole `plumehost sweep` commands side by side: 2,000 varied rows of
# examples/scenarios/stacks.csv's kind (point sources over valtor-point.toml:
# emission rate, stack height, building height, meteorology option, class
# and wind speed changing from row to row), in process on 1 thread, 2
# threads and every core, and with the model programs started per row
# (--processes) on 2 and on every core. The commands run interleaved, one
# of each per round, so that the load of a shared machine falls on all
# alike; the medians of the rounds are given with their spread (lowest and
# highest) and the parallel efficiency from 1 thread to every core.
#
#   bench/plumehost/sweep_bench.sh [BUILD_DIR] [ROUNDS]
#   bench/plumehost/sweep_bench.sh --million [BUILD_DIR]
#
# --million times one sweep of 1,000,000 such rows on every core and gives
# its peak memory (/usr/bin/time -v). Inventories are made in a temporary
# folder under /tmp and removed at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
million=0
if [ "${1:-}" = "--million" ]; then million=1; shift; fi
build=${1:-$here/build}
rounds=${2:-7}
host=$build/plumehost/plumehost
[ -x "$host" ] || { echo "no $host: build first" >&2; exit 2; }
cores=$(nproc)
work=$(mktemp -d /tmp/plumehost-sweep-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$here/examples/scenarios/valtor-point.toml" "$work/"

# The inventory: ROWS varied point sources, the same for every command,
# written by the benchmarks' one inventory writer.
inventory() {
  bash "$here/bench/plumehost/inventories.sh" "$work/inventories" "$1" > /dev/null
  mv "$work/inventories/points-$1.csv" "$2"
  rm -rf "$work/inventories"
}

seconds() {  # wall time of the command, in seconds
  local t0 t1
  t0=$(date +%s.%N)
  "$@" > /dev/null 2>&1 || true
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}

if [ "$million" = 1 ]; then
  inventory 1000000 "$work/million.csv"
  echo "1,000,000 rows ($(du -m "$work/million.csv" | cut -f1) MB inventory), --jobs $cores, in process:"
  /usr/bin/time -v "$host" sweep "$work/million.csv" --out "$work/million-out" --jobs "$cores" \
    > "$work/million.txt" 2> "$work/million.time" || true
  head -1 "$work/million.txt"
  grep -E "Elapsed|Maximum resident" "$work/million.time"
  echo "results.csv: $(wc -l < "$work/million-out/results.csv") lines, $(du -m "$work/million-out/results.csv" | cut -f1) MB"
  exit 0
fi

rows=2000
inventory "$rows" "$work/inv.csv"
configs=("in-process 1" "in-process 2" "in-process $cores" "processes 2" "processes $cores")
declare -A times
for ((r = 1; r <= rounds; r++)); do
  for c in "${configs[@]}"; do
    read -r mode jobs <<< "$c"
    rm -rf "$work/out"
    extra=()
    [ "$mode" = processes ] && extra=(--processes)
    t=$(seconds "$host" sweep "$work/inv.csv" --out "$work/out" --jobs "$jobs" "${extra[@]}")
    times[$c]="${times[$c]:-} $t"
  done
done

stats() {  # median min max of the numbers given
  printf '%s\n' $1 | sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[1], v[NR] }'
}

echo "plumehost sweep of $rows rows, $rounds interleaved rounds, $cores cores (median, lowest-highest)"
printf '%-16s %8s %17s %12s %19s\n' "command" "jobs" "wall s" "scenarios/s" "scenarios/s range"
for c in "${configs[@]}"; do
  read -r mode jobs <<< "$c"
  read -r med lo hi <<< "$(stats "${times[$c]}")"
  printf '%-16s %8s %7.3f (%.3f-%.3f) %12.0f %9.0f-%-9.0f\n' "$mode" "$jobs" "$med" "$lo" "$hi" \
    "$(echo "$rows / $med" | bc -l)" "$(echo "$rows / $hi" | bc -l)" "$(echo "$rows / $lo" | bc -l)"
done
read -r one _ _ <<< "$(stats "${times["in-process 1"]}")"
read -r all _ _ <<< "$(stats "${times["in-process $cores"]}")"
read -r two _ _ <<< "$(stats "${times["in-process 2"]}")"
read -r ptwo _ _ <<< "$(stats "${times["processes 2"]}")"
read -r pall _ _ <<< "$(stats "${times["processes $cores"]}")"
# Per round too, for the spread of the ratios.
eff=(); speed=()
read -ra t1 <<< "${times["in-process 1"]}"; read -ra tn <<< "${times["in-process $cores"]}"
read -ra t2 <<< "${times["in-process 2"]}"; read -ra p2 <<< "${times["processes 2"]}"
for ((i = 0; i < rounds; i++)); do
  eff+=("$(echo "${t1[$i]} / ($cores * ${tn[$i]})" | bc -l)")
  speed+=("$(echo "${p2[$i]} / ${t2[$i]}" | bc -l)")
done
read -r em el eh <<< "$(stats "${eff[*]}")"
read -r sm sl sh <<< "$(stats "${speed[*]}")"
printf 'parallel efficiency 1 -> %d threads: %.2f of medians; per round median %.2f (%.2f-%.2f)\n' "$cores" \
  "$(echo "$one / ($cores * $all)" | bc -l)" "$em" "$el" "$eh"
printf 'in process against --processes, 2 jobs: %.1fx faster (per round %.1fx, %.1f-%.1f); %d jobs: %.1fx\n' \
  "$(echo "$ptwo / $two" | bc -l)" "$sm" "$sl" "$sh" "$cores" "$(echo "$pall / $all" | bc -l)"
