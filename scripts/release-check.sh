#!/usr/bin/env bash
# The build a user makes and the ways it is installed:
#   1. a Release build (warnings as errors, so that a warning of the
#      optimiser cannot come back unseen) and the bundled VALTOR example run
#      with it, whose files must be byte for byte those of the tested build
#      in build/;
#   2. cmake --install into a temporary prefix, used from an empty folder
#      with only PREFIX/bin on the PATH (scripts/installed-check.sh);
#   3. the Debian package from cpack, unpacked with dpkg-deb -x into a
#      temporary root and used the same way, then checked by lintian (an
#      error fails; warnings and notes are shown).
#
#   scripts/release-check.sh      (after scripts/test.sh has built build/)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
release=${RELEASE_BUILD:-$root/build-release}
targets=(valtor puff ktl faultbox plumehost plume_install_files _plume)

echo "== Release build in $release"
# The package's programs get Debian's hardening: fortified libc calls and a
# read-only global offset table; they take the system's C library (and its
# updates) as shared libraries, the C++ runtime linked in.
cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLUME_WERROR=ON -DPLUME_BENCHMARKS=OFF \
      -DPLUME_PROGRAM_LINK=runtime \
      -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_CXX_FLAGS="-D_FORTIFY_SOURCE=2" \
      -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro,-z,now" >/dev/null
cmake --build "$release" --target "${targets[@]}" | tail -n 1

work=$(mktemp -d "${TMPDIR:-/tmp}/plume-release-XXXXXX")
trap 'rm -rf "$work"' EXIT
export PLUME_FIXED_TIME="2026-01-02 03:04:05"

echo "== the bundled VALTOR example, Release build"
sh examples/valtor/run.sh "$release/valtor/valtor" "$work/release" >/dev/null
reference=$work/release/VALTOR.OUT
if [ -x build/valtor/valtor ]; then
    sh examples/valtor/run.sh build/valtor/valtor "$work/tested" >/dev/null
    for f in VALTOR.OUT GRAPH.FIL VALTOR.DAT; do
        cmp "$work/tested/$f" "$work/release/$f"
    done
    reference=$work/tested/VALTOR.OUT
    echo "Release and tested builds wrote the same VALTOR.OUT, GRAPH.FIL and VALTOR.DAT"
fi

echo "== cmake --install into $work/prefix"
cmake --install "$release" --prefix "$work/prefix" >/dev/null
bash scripts/installed-check.sh "$work/prefix" "$reference"

echo "== the Debian package"
rm -f "$release"/plume_*.deb
(cd "$release" && cpack -G DEB >/dev/null)
deb=$(ls "$release"/plume_*.deb)
dpkg-deb --info "$deb" | sed -n '/Depends/p'
dpkg-deb -x "$deb" "$work/root"
bash scripts/installed-check.sh "$work/root/usr" "$reference"

echo "== lintian $(basename "$deb")"
status=0
lintian --info --tag-display-limit 0 --fail-on error "$deb" > "$work/lintian.txt" 2>&1 || status=$?
grep -v '^running with root privileges' "$work/lintian.txt" || true
if [ "$status" -ne 0 ]; then
    echo "lintian failed (status $status)"
    exit 1
fi
echo "lintian: no errors"
