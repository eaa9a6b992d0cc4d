#!/bin/sh
# Runs PUFF on the bundled example case in a fresh temporary directory,
# shows the files it made and the report, and removes the directory again
# (also when the run fails or is interrupted).
# Usage: examples/puff/run_example.sh [path to the built puff]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
program=$(cd "$(dirname "${1:-build/puff/puff}")" && pwd)/$(basename "${1:-build/puff/puff}")
work=$(mktemp -d "${TMPDIR:-/tmp}/puff-example-XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
cp "$here/IPUF.DAT" "$work/"
cd "$work"
status=0
"$program" || status=$?
echo
echo "PUFF exit status $status; files it left (removed at the end):"
ls
echo
cat PUFF.OUT
exit "$status"
