#!/usr/bin/env bash
# A sweep split over a real Slurm on this machine (scripts/slurm-local.sh):
# a 2,000-row mixed inventory in 8 array tasks gathers into the bytes of a
# local sweep; one task cancelled with scancel before it runs is missing,
# a second --slurm submits only that block, and the gather completes; an
# uncertainty study's samples in 4 tasks give the files of one study.
#   scripts/slurm-check.sh [BUILD_DIR]    (default build/, built)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
host=$build/plumehost/plumehost
[ -x "$host" ] || { echo "slurm-check: $host is not built" >&2; exit 1; }
work=$(mktemp -d /tmp/plume-slurm-check.XXXXXX)
started=0
cleanup() {
  local rc=$?
  if [ "$started" = 1 ]; then
    [ $rc -ne 0 ] && { squeue -l >&2 || true; tail -n 20 "$work"/split/logs/*.log >&2 2>/dev/null || true; }
    bash "$root/scripts/slurm-local.sh" stop || true
  fi
  rm -rf "$work"
  exit $rc
}
trap cleanup EXIT
fail() { echo "slurm-check: FAILED: $*" >&2; exit 1; }

# Waits up to 180 s until no task of job $1 is queued or running.
wait_job() {
  local end=$((SECONDS + 180))
  while [ -n "$(squeue --noheader --array --jobs="$1" --format=%i 2>/dev/null)" ]; do
    [ "$SECONDS" -ge "$end" ] && fail "job $1 did not end within 180 s"
    sleep 1
  done
}

started=1
bash "$root/scripts/slurm-local.sh" start
cpus=$(nproc)

cp "$root"/examples/scenarios/*.toml "$work"
/usr/bin/python3 "$root/scripts/mixed-inventory.py" 2000 >"$work/mixed.csv"
cd "$work"

set +e
"$host" sweep mixed.csv --out local >local.out 2>&1
rc=$?
set -e
[ $rc -eq 1 ] || fail "the local sweep ended with $rc, not 1 (some rows of the inventory fail)"

# Every task takes the whole node, so the tasks run one after the other
# and the last is still queued when it is cancelled.
"$host" sweep mixed.csv --out split --slurm --tasks 8 --cpus-per-task "$cpus" --time 10 | tee submit.out
job=$(sed -n 's/^Submitted job \([0-9]*\): blocks 1-8$/\1/p' submit.out)
[ -n "$job" ] || fail "no job submitted"
scancel "${job}_8"
wait_job "$job"

set +e
"$host" gather split >gather1.out 2>&1
rc=$?
set -e
cat gather1.out
[ $rc -eq 3 ] || fail "gather with block 8 cancelled ended with $rc, not 3"
grep -q '^  block 8 (rows 1751-2000): missing$' gather1.out || fail "gather does not name block 8 as missing"
[ "$(grep -c '^  block' gather1.out)" = 1 ] || fail "gather names more blocks than block 8"

"$host" sweep mixed.csv --out split --slurm --tasks 8 --cpus-per-task "$cpus" --time 10 | tee resubmit.out
grep -q '^Complete: blocks 1-7$' resubmit.out || fail "the blocks done are not told complete"
job2=$(sed -n 's/^Submitted job \([0-9]*\): block 8$/\1/p' resubmit.out)
[ -n "$job2" ] || fail "the second --slurm did not submit block 8 alone"
wait_job "$job2"

set +e
"$host" gather split | tee gather2.out
rc=${PIPESTATUS[0]}
set -e
[ $rc -eq 1 ] || fail "the complete gather ended with $rc, not 1 (some rows fail)"
cmp local/results.csv split/results.csv || fail "results.csv of the gather differs from the local sweep's"
cmp local/failures.log split/failures.log || fail "failures.log of the gather differs from the local sweep's"
grep -q '^Block 8 of 8: rows 1751-2000' split/logs/block-8.log || fail "block 8's log does not say what it ran"
# An uncertainty study's samples in 4 tasks give the files of one study.
cp "$root/examples/scenarios/valtor-uncertain.toml" study.toml
"$host" uncertainty study.toml --samples 400 --out study-local >/dev/null
"$host" uncertainty study.toml --samples 400 --out study-split --slurm --tasks 4 --cpus-per-task 2 | tee study.out
job3=$(sed -n 's/^Submitted job \([0-9]*\): blocks 1-4$/\1/p' study.out)
[ -n "$job3" ] || fail "the study was not submitted"
wait_job "$job3"
"$host" gather study-split || fail "the study's gather failed"
for f in samples.csv summary.json sensitivity.csv distribution.svg tornado.svg; do
  cmp "study-local/$f" "study-split/$f" || fail "$f of the gathered study differs from the local study's"
done
echo "slurm-check: 2000 rows in 8 tasks on Slurm, block 8 cancelled and submitted again: results.csv and failures.log equal those of the local sweep; the study in 4 tasks equals the local study"
