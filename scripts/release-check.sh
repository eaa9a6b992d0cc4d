#!/usr/bin/env bash
# The build a user makes: a Release build (with warnings as errors, so that
# a warning of the optimiser cannot come back unseen), then the bundled
# VALTOR example run with it, whose report must be byte for byte the one of
# the tested build in build/.
#
#   scripts/release-check.sh      (after scripts/test.sh has built build/)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
release=${RELEASE_BUILD:-$root/build-release}
programs=(valtor puff ktl faultbox plumehost)

echo "== Release build in $release"
cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLUME_WERROR=ON -DPLUME_BENCHMARKS=OFF \
      -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$release" --target "${programs[@]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/plume-release-XXXXXX")
trap 'rm -rf "$work"' EXIT
export PLUME_FIXED_TIME="2026-01-02 03:04:05"

echo "== the bundled VALTOR example, Release build"
sh examples/valtor/run.sh "$release/valtor/valtor" "$work/release" >/dev/null
if [ -x build/valtor/valtor ]; then
    sh examples/valtor/run.sh build/valtor/valtor "$work/tested" >/dev/null
    for f in VALTOR.OUT GRAPH.FIL VALTOR.DAT; do
        cmp "$work/tested/$f" "$work/release/$f"
    done
    echo "Release and tested builds wrote the same VALTOR.OUT, GRAPH.FIL and VALTOR.DAT"
fi
