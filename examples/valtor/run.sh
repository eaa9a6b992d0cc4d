#!/bin/sh
# Runs the bundled VALTOR example in a fresh run directory and shows the
# summary of the results.
#
#   sh examples/valtor/run.sh [valtor program] [run directory]
#
# Defaults: build/valtor/valtor and out/examples/valtor, from the top of the
# source tree. The run directory receives every file of the run.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
valtor=${1:-$top/build/valtor/valtor}
case $valtor in /*) ;; *) valtor=$(pwd)/$valtor ;; esac
dir=${2:-$top/out/examples/valtor}
rm -rf "$dir"
mkdir -p "$dir"
cp "$here/VALTOR.IN" "$here/DISTNUM" "$dir/"
cd "$dir"
status=0
"$valtor" < VALTOR.IN || status=$?
echo
if [ -e ERROR.OUT ]; then
  echo "valtor failed (exit status $status): ERROR.OUT is still there"
  exit 1
fi
tr -d '\r' < VALTOR2.OUT
echo "The whole report is $dir/VALTOR.OUT"
