#!/usr/bin/env bash
# Builds everything and runs the bundled VALTOR example (a rural point source
# beside a building, full meteorology, automated distances from 1 to 50000 m,
# two discrete distances, cavity and fumigation) in out/examples/valtor/, and
# shows its summary table.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
sh examples/valtor/run.sh build/valtor/valtor out/examples/valtor
