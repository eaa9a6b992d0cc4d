#!/usr/bin/env bash
# Writes the fixed inventories of the sweep benchmarks into FOLDER, with
# the example scenarios their rows read:
#   points-N.csv  N varied point sources over valtor-point.toml: emission
#                 rate, stack height, building height, meteorology option,
#                 class and wind speed changing from row to row
#   mixed-N.csv   N rows of every model in turn: point sources, an area
#                 source, a flare over complex terrain, a downwash case,
#                 PUFF's vessel and KTL's vent, each with its inputs varied
#
#   bench/plumehost/inventories.sh FOLDER N...
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
out=$1
shift
mkdir -p "$out"
cp "$here"/examples/scenarios/*.toml "$out/"
for rows in "$@"; do
  awk -v rows="$rows" 'BEGIN {
    print "id,scenario,title,source.Q,source.HS,building.HB,meteorology.IMET,meteorology.IST,meteorology.UINP";
    for (i = 1; i <= rows; i++) {
      k = i % 4; hb = ""; imet = ""; ist = ""; u = "";
      if (k == 1) hb = 10 + (i * 7) % 31;
      if (k == 2) { imet = 3; ist = 1 + (i * 5) % 6; u = 1 + (i * 3) % 4 }
      if (k == 3) { imet = 2; ist = 1 + (i * 11) % 6 }
      printf "s%d,valtor-point.toml,STACK %d,%d,%d,%s,%s,%s,%s\n", i, i, 10 + (i * 37) % 991, 20 + (i * 13) % 100, hb, imet, ist, u
    }
  }' > "$out/points-$rows.csv"
  awk -v rows="$rows" 'BEGIN {
    print "id,scenario,source.Q,source.HS,building.HB,meteorology.IST,case.1.source.QMASS,case.1.source.HREL,case.1.meteorology.UWIND,case.1.meteorology.KCAT,emissionRate,stackHeight,exitVelocity";
    for (i = 1; i <= rows; i++) {
      k = i % 6; q = ""; hs = ""; hb = ""; ist = ""; qm = ""; hr = ""; uw = ""; kc = ""; er = ""; sh = ""; ev = "";
      if (k == 0) { s = "valtor-point.toml"; q = 10 + (i * 37) % 991; hs = 20 + (i * 13) % 100; if (i % 12 == 0) hb = 10 + (i * 7) % 31 }
      if (k == 1) { s = "valtor-area.toml"; q = 1 + (i * 7) % 50; hs = 1 + (i * 3) % 9; ist = 1 + (i * 5) % 5 }
      if (k == 2) { s = "valtor-flare-complex.toml"; q = 5 + (i * 11) % 90 }
      if (k == 3) { s = "valtor-downwash-jump.toml"; hs = 30 + (i * 17) % 40 }
      if (k == 4) { s = "puff-vessel.toml"; qm = 1000 + (i * 131) % 20000; hr = 1 + (i * 7) % 30; uw = 1 + (i * 3) % 8; kc = 1 + i % 3 }
      if (k == 5) { s = "ktl-vent.toml"; er = 0.1 + (i * 13) % 50 / 10; sh = 2 + (i * 7) % 40; ev = 1 + (i * 3) % 20 }
      printf "m%d,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s\n", i, s, q, hs, hb, ist, qm, hr, uw, kc, er, sh, ev
    }
  }' > "$out/mixed-$rows.csv"
done
