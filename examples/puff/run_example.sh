#!/bin/sh
# Runs PUFF on the bundled example case in a fresh directory and shows the
# report. Usage: examples/puff/run_example.sh [path to the built puff]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
program=$(cd "$(dirname "${1:-build/puff/puff}")" && pwd)/$(basename "${1:-build/puff/puff}")
work=$(mktemp -d "${TMPDIR:-/tmp}/puff-example-XXXXXX")
cp "$here/IPUF.DAT" "$work/"
cd "$work"
status=0
"$program" || status=$?
echo
echo "PUFF exit status $status; files in $work:"
ls "$work"
echo
cat PUFF.OUT
exit "$status"
