#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs every one of them.
#
#   scripts/fuzz.sh                 bounded run for CI: 45 s per target
#   scripts/fuzz.sh --long          long local run: 15 min per target
#   FUZZ_SECONDS=120 scripts/fuzz.sh    any other bound
#   FUZZ_TARGETS="fuzz_ktl_input" scripts/fuzz.sh   only these targets
#
# The targets run side by side (FUZZ_JOBS at a time, default the number of
# processors). The corpus of each target lives in build-fuzz/corpus/<target>
# and grows from one run to the next; it is seeded from the test fixtures,
# and from them again with each numeric field in turn set to 1E+38, 2E+38,
# 3.4E+38, -3.4E+38, the smallest normal and the smallest subnormal float
# (fuzz/seed_corpus.sh), so every run tries the overflow and underflow
# edges of every field before it mutates anything.
# A crash, hang or memory blow-up is kept in build-fuzz/artifacts/<target>.
# The run fails when any of them is not one of the open findings recorded in
# fuzz/findings/ (each names its target and a signature of its message).
# The recorded findings are replayed first and reported as open or fixed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-45}"
if [[ "${1:-}" == "--long" ]]; then seconds="${FUZZ_SECONDS:-900}"; fi
jobs="${FUZZ_JOBS:-$(nproc)}"

echo "== fuzz build ($build)"
CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"
targets="${FUZZ_TARGETS:-$(cat "$build/targets.txt")}"

bash "$root/fuzz/seed_corpus.sh" "$build/corpus" >/dev/null

# Prints the open finding (its description file) that a log matches.
known_finding() {
    local target="$1" log="$2" f sig
    for f in "$root"/fuzz/findings/*/*.txt; do
        [[ -e "$f" ]] || continue
        grep -qx "target: $target" "$f" || continue
        sig="$(sed -n 's/^signature: //p' "$f")"
        [[ -n "$sig" ]] && grep -Eq "$sig" "$log" && { echo "$f"; return 0; }
    done
    return 1
}

echo "== recorded findings"
for f in "$root"/fuzz/findings/*/*.txt; do
    [[ -e "$f" ]] || continue
    target="$(sed -n 's/^target: //p' "$f")"
    input="${f%.txt}.input"
    [[ -x "$build/$target" && -e "$input" ]] || continue
    if "$build/$target" -timeout=10 "$input" >"$build/replay.log" 2>&1; then
        echo "FIXED  ${f#$root/}"
    else
        echo "OPEN   ${f#$root/}: $(head -1 "$f")"
    fi
done

echo "== fuzzing, $seconds s per target"
run_target() {
    local t="$1" art="$build/artifacts/$1"
    rm -rf "$art"
    mkdir -p "$build/corpus/$t" "$art" "$build/logs"
    # Fork mode keeps fuzzing past a crash, so a known open finding does not
    # stop the search for new ones.
    (cd "$build/logs" && "$build/$t" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
        -artifact_prefix="$art/" "$build/corpus/$t" >"$build/logs/$t.log" 2>&1) || true
}
export -f run_target
export build seconds
printf '%s\n' $targets | xargs -P "$jobs" -I{} bash -c 'run_target {}'

status=0
echo "== results"
for t in $targets; do
    log="$build/logs/$t.log"
    runs="$(grep -Eo '^#[0-9]+' "$log" | tail -1 | tr -d '#' || true)"
    corpus="$(ls "$build/corpus/$t" | wc -l)"
    echo "$t: ${runs:-0} executions in $seconds s, corpus $corpus inputs"
    declare -A open_count=()
    for a in "$build/artifacts/$t"/*; do
        [[ -e "$a" && "$a" != *.log ]] || continue
        "$build/$t" -timeout=10 -rss_limit_mb=2048 "$a" >"$a.log" 2>&1 && continue
        if f="$(known_finding "$t" "$a.log")"; then
            open_count[$f]=$(( ${open_count[$f]:-0} + 1 ))
        else
            echo "  NEW FINDING: ${a#$build/} (log: ${a#$build/}.log)"
            grep -E 'invariant broken|ERROR: (AddressSanitizer|libFuzzer)|runtime error|SUMMARY' "$a.log" | head -4 | sed 's/^/    /'
            status=1
        fi
    done
    for f in "${!open_count[@]}"; do
        echo "  open finding ${f#$root/}: ${open_count[$f]} inputs"
    done
    unset open_count
done
exit $status
