#!/usr/bin/env bash
# The long check of floatmath/float_math.h against MPFR, run by hand (the
# tests run a sample of it): every float of the ranges the models feed each
# function, every float for exp, log, sin and tan, every base in
# [2^-40, 2^40] for each exponent the models use, and 10^8 random inputs
# per function. Some 30 minutes on 6 threads.
#
#   bash scripts/float-math-sweep.sh [BUILD_DIR] [float_math_sweep options]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
[ $# -gt 0 ] && shift
ninja -C "$build" float_math_sweep >/dev/null
exec "$build/tests/floatmath/float_math_sweep" "$@"
