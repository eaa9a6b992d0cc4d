#!/usr/bin/env bash
# The same bytes with the C library's processor-specific (FMA and AVX)
# maths variants switched off: the case folders through their end-to-end
# runners, and the templates and examples (with [location], [concern] and
# [limits] added where they lack them) through plumehost run, in process
# and with the static programs, once as the machine picks and once plain.
#
#   machine_independence.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
plain='glibc.cpu.hwcaps=-AVX2,-AVX,-FMA,-FMA4'
# The models print the time of the run; both runs take the same one.
export PLUME_FIXED_TIME="2026-03-04 05:06:07"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The switch must really take the plain variants, in a dynamically linked
# process and in one linked as the programs are.
for probe in "$build/tests/floatmath/variant_probe" "$build/tests/floatmath/variant_probe_static"; do
    [ -x "$probe" ] || continue
    picked=$("$probe" | tr '\n' ' ')
    switched=$(GLIBC_TUNABLES=$plain "$probe" | tr '\n' ' ')
    echo "$(basename "$probe"): as picked: $picked; switched off: $switched"
    [ "$switched" = "expf plain sinf plain " ] || fail "$(basename "$probe") did not take the plain variants"
done

# The case folders: each runner compares every output with the expected
# bytes, which the ordinary run of the tests matches too.
for case_dir in "$source"/tests/valtor/cases/*/; do
    name=$(basename "$case_dir")
    GLIBC_TUNABLES=$plain "$build/tests/valtor/valtor_e2e_runner" "$build/valtor/valtor" "$case_dir" \
        "$work/valtor-$name" >"$work/log" 2>&1 || { cat "$work/log"; fail "valtor case $name"; }
done
for runner in puff/puff_e2e_tests ktl/ktl_e2e_tests; do
    GLIBC_TUNABLES=$plain "$build/tests/$runner" --gtest_brief=1 >"$work/log" 2>&1 ||
        { cat "$work/log"; fail "$runner"; }
done
GLIBC_TUNABLES=$plain "$build/tests/engine/engine_tests" --gtest_brief=1 --gtest_filter='*Case*' >"$work/log" 2>&1 ||
    { cat "$work/log"; fail "engine cases"; }
echo "case folders: the expected bytes with the plain variants"

# Templates and examples, each with a location, levels of concern (PUFF,
# KTL) or limits (VALTOR) unless it has its own.
host=$build/plumehost/plumehost
mkdir -p "$work/scenarios"
for model in valtor puff ktl; do "$host" new "$model" -o "$work/scenarios/template-$model.toml" >/dev/null; done
cp "$source"/examples/scenarios/*.toml "$work/scenarios/"
count=0
for file in "$work"/scenarios/*.toml; do
    model=$(sed -n 's/^model *= *"\([a-z]*\)".*/\1/p' "$file" | head -1)
    grep -q '^\[location\]' "$file" || printf '\n[location]\nlatitude = 47.3769\nlongitude = -122.3321\n' >>"$file"
    if [ "$model" = valtor ]; then
        grep -q '^\[limits\]' "$file" || printf '\n[limits]\n1h = 1000.0\n24h = 100.0\nannual = 10.0\n' >>"$file"
    else
        grep -q '^\[concern\]' "$file" || printf '\n[concern]\nlevels = [20000.0, 500.0, 20.0]\n' >>"$file"
    fi
    name=$(basename "$file" .toml)
    for how in in-process processes; do
        args=()
        [ "$how" = processes ] && args=(--bin-dir "$work/bin")
        mkdir -p "$work/bin"
        for p in valtor puff ktl faultbox; do [ -e "$work/bin/$p" ] || ln -s "$build/$p/$p" "$work/bin/$p"; done
        # The same relative run directory in two folders: the host names it.
        mkdir -p "$work/picked" "$work/plain"
        (cd "$work/picked" && "$host" run "$file" --out "$name-$how" "${args[@]}" --report >"$work/picked.txt" 2>&1) ||
            true
        (cd "$work/plain" && GLIBC_TUNABLES=$plain "$host" run "$file" --out "$name-$how" "${args[@]}" --report \
            >"$work/plain.txt" 2>&1) || true
        [ -e "$work/picked/$name-$how/result.json" ] || { cat "$work/picked.txt"; fail "$name did not run"; }
        grep -q '"zones"' "$work/picked/$name-$how/result.json" || fail "$name wrote no zones"
        cmp -s "$work/picked.txt" "$work/plain.txt" || fail "$name ($how): the host's output differs"
        # Every file byte for byte; the report's PDF but for the time it was
        # made.
        diff -r -x report.pdf "$work/picked/$name-$how" "$work/plain/$name-$how" >"$work/diff" ||
            { cat "$work/diff"; fail "$name ($how): the run directories differ"; }
        for run in picked plain; do
            LC_ALL=C sed 's|/CreationDate (D:[0-9]*Z)||' "$work/$run/$name-$how/report.pdf" >"$work/$run.pdf"
        done
        cmp -s "$work/picked.pdf" "$work/plain.pdf" || fail "$name ($how): report.pdf differs"
        count=$((count + 1))
    done
done
echo "scenarios: $count runs, the same bytes with the plain variants"

# A sweep of 300 rows of the templates (VALTOR's stack height and every
# location drawn from a fixed seed), every row's files kept.
mkdir -p "$work/sweep"
for model in valtor puff ktl; do cp "$work/scenarios/template-$model.toml" "$work/sweep/$model.toml"; done
awk 'BEGIN {
    srand(20270105)
    print "id,scenario,source.HS,location.latitude,location.longitude"
    for (i = 0; i < 200; i++) printf "valtor%d,valtor.toml,%.1f,%.4f,%.4f\n", i, 20 + rand() * 100, -80 + rand() * 160, -179 + rand() * 358
    for (i = 0; i < 50; i++) printf "puff%d,puff.toml,,%.4f,%.4f\n", i, -80 + rand() * 160, -179 + rand() * 358
    for (i = 0; i < 50; i++) printf "ktl%d,ktl.toml,,%.4f,%.4f\n", i, -80 + rand() * 160, -179 + rand() * 358
}' >"$work/sweep/inventory.csv"
(cd "$work/sweep" && "$host" sweep inventory.csv --out picked --keep-files >"$work/picked.txt" 2>&1) ||
    { cat "$work/picked.txt"; fail "the sweep"; }
(cd "$work/sweep" && GLIBC_TUNABLES=$plain "$host" sweep inventory.csv --out plain --keep-files >"$work/plain.txt" 2>&1) ||
    { cat "$work/plain.txt"; fail "the sweep with the plain variants"; }
sed -i 's/plain/picked/g' "$work/plain.txt"
cmp -s "$work/picked.txt" "$work/plain.txt" || fail "the sweep's output differs"
diff -r "$work/sweep/picked" "$work/sweep/plain" >"$work/diff" ||
    { head -40 "$work/diff"; fail "the sweep's files differ ($(grep -c '^diff' "$work/diff") files)"; }
echo "sweep: 300 rows, the same bytes with the plain variants"
