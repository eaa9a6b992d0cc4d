#!/usr/bin/env bash
# Builds ktl and runs the bundled example in a fresh run directory, as a
# host would: KTLIN.DAT, the failure marker ERROR.OUT and the message file
# ErMsg.Dat in the directory, then ktl started there without arguments.
#
#   bash examples/ktl/run.sh [BUILD_DIR]      (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DPLUME_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target ktl
run="$build/example-ktl"
rm -rf "$run" && mkdir -p "$run"
cp "$root/examples/ktl/KTLIN.DAT" "$root/examples/ktl/ERROR.OUT" "$build/ktl/ErMsg.Dat" "$run/"
echo "== running ktl in $run"
status=0
(cd "$run" && "$build/ktl/ktl" </dev/null) || status=$?
if [ -e "$run/ERROR.OUT" ]; then
    echo "ktl failed (status $status): ERROR.OUT is still there"
    exit 1
fi
echo "== report ($run/KTL.OUT):"
tr -d '\r' <"$run/KTL.OUT"
echo "== plot data ($run/graph.fil):"
tr -d '\r' <"$run/graph.fil"
