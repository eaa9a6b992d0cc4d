#!/usr/bin/env bash
# The long check of floatmath/float_math.h against MPFR, run by hand (the
# tests run a sample of it): every float of the ranges the models feed each
# function, every float for exp, log, sin and tan, every base in
# [2^-40, 2^40] (--pow-binades E for [2^-E, 2^E]) for each exponent the
# models use, and 10^8 random inputs per function. On 6 threads of a busy
# machine the ranges took some 30 minutes, every float 13, each exponent
# about 2 (nearly 4 hours for all 115 over [2^-40, 2^40]).
# Choose with --part ranges|all|powers|random.
#
#   bash scripts/float-math-sweep.sh [BUILD_DIR] [float_math_sweep options]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
[ $# -gt 0 ] && shift
ninja -C "$build" float_math_sweep >/dev/null
exec "$build/tests/floatmath/float_math_sweep" "$@"
