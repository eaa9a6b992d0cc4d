"""Makes a large data set for the validate benchmark: the Prairie Grass
release with N periods, each a copy of one of the real runs (taken in turn)
under a new name, with that run's five arc observations."""
import csv
import pathlib
import sys

source, target, n = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), int(sys.argv[3])
target.mkdir(parents=True)
(target / "release.toml").write_bytes((source / "release.toml").read_bytes())
runs = list(csv.reader(open(source / "runs.csv")))
arcs = list(csv.reader(open(source / "arcs.csv")))
by_run = {}
for row in arcs[1:]:
    by_run.setdefault(row[0], []).append(row)
with open(target / "runs.csv", "w", newline="") as r, open(target / "arcs.csv", "w", newline="") as a:
    rw, aw = csv.writer(r, lineterminator="\n"), csv.writer(a, lineterminator="\n")
    rw.writerow(runs[0])
    aw.writerow(arcs[0])
    for i in range(n):
        run = runs[1 + i % (len(runs) - 1)]
        name = f"P{i:07d}"
        rw.writerow([name] + run[1:])
        for obs in by_run[run[0]]:
            aw.writerow([name] + obs[1:])
