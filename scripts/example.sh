#!/usr/bin/env bash
# Builds everything and runs the bundled examples, each in a fresh run
# directory under out/examples/, and shows the VALTOR summary.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DPLUME_BENCHMARKS=OFF >/dev/null
cmake --build build

run_example() {  # name, then the command to run inside the run directory
  local name=$1; shift
  local dir="$root/out/examples/$name"
  rm -rf "$dir" && mkdir -p "$dir"
  cp -r "$root/examples/$name/." "$dir/"
  echo "== $name: running in $dir"
  (cd "$dir" && "$@")
}

if [ -x build/valtor/valtor ] && [ -d examples/valtor ]; then
  run_example valtor sh -c "'$root/build/valtor/valtor' < VALTOR.IN"
  [ -e out/examples/valtor/ERROR.OUT ] && { echo "valtor failed: ERROR.OUT is still there"; exit 1; }
  echo "== VALTOR summary (out/examples/valtor/VALTOR2.OUT):"
  tr -d '\r' < out/examples/valtor/VALTOR2.OUT
fi
