#!/usr/bin/env bash
# Builds everything and runs every test.
#   scripts/test.sh             normal build in build/
#   scripts/test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
#   scripts/test.sh --tsan      ThreadSanitizer build in build-tsan/ of the host, the models and the
#                               threaded tests only; runs the tests that use many threads at once
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
dir=build
opts=()
targets=()
select=()
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  opts=(-DPLUME_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
elif [ "${1:-}" = "--tsan" ]; then
  dir=build-tsan
  opts=(-DPLUME_TSAN=ON -DPLUME_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  # A race report ends the program with status 66: a host under test then
  # fails its test as a test program does.
  export TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1
  targets=(--target plumehost valtor puff ktl plumehost_sweep_tests plumehost_uncertainty_tests engine_tests validation_tests)
  select=(-R '^(plumehost\.Rows\.|plumehost\.Sweep\.InProcess|plumehost\.Uncertainty\.TheSeed|engine\.EngineRun\.Threads|validation\.ShippedDataSets\.TheScorecard)')
fi
cmake -S . -B "$dir" -G Ninja -DPLUME_WERROR=ON "${opts[@]}"
# One compile per core, but no more than the free memory holds: a host
# source under the sanitizers takes close to 1 GiB to compile.
jobs=$(nproc)
avail_kib=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null || echo 0)
if [ "${avail_kib:-0}" -gt 0 ]; then
  by_memory=$(( avail_kib / (1200 * 1024) ))
  [ "$by_memory" -lt 1 ] && by_memory=1
  [ "$by_memory" -lt "$jobs" ] && jobs=$by_memory
fi
cmake --build "$dir" -j "$jobs" "${targets[@]}"
# The static web bundle for its browser test (wasm.static_page), in the
# normal build when emscripten is there.
if [ -z "${1:-}" ]; then
  JOBS=$jobs bash scripts/web-bundle.sh "$dir/web-bundle" || [ $? -eq 77 ]
fi
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" "${select[@]}"
