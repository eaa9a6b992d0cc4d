#!/usr/bin/python3
"""plume.sweep against the host library's own sweep of rows (runRows), without Python.

    PYTHONPATH=build/python /usr/bin/python3 bench/python/sweep_bench.py \
        [--rows 2000] [--jobs N] [--repeats 7] [--native build/bench/python/plume_native_sweep]

The rows cycle through the three models (every field given in the row, so
that both sides read and check the same cells): VALTOR point sources with
full meteorology and automated distances, PUFF releases and KTL vents,
each with its own emission rate. The two sides run in turn, `repeats`
times each; the medians and the spread (lowest and highest) are printed,
and the Python sweep's throughput as a share of the baseline's.
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import tempfile
import time

import pandas as pd

import plume


def flatten(d, prefix=""):
    """A scenario dict as dotted inventory columns."""
    out = {}
    for k, v in d.items():
        name = f"{prefix}{k}"
        if isinstance(v, dict):
            out.update(flatten(v, name + "."))
        elif isinstance(v, list) and v and isinstance(v[0], dict):
            for i, entry in enumerate(v, 1):
                out.update(flatten(entry, f"{name}.{i}."))
        else:
            out[name] = v
    return out


def rows(n):
    flat = {m: flatten(plume.template(m)) for m in plume.MODELS}
    out = []
    for i in range(n):
        model = plume.MODELS[i % 3]
        r = dict(flat[model], title=f"BENCH {model.upper()} {i}")
        if model == "valtor":
            r["source.Q"] = float(10 + (i * 37) % 991)
            r["source.HS"] = float(20 + i % 100)
        elif model == "puff":
            r["case.1.source.QMASS"] = float(1000 + 7 * i)
        else:
            r["emissionRate"] = 0.5 + (i % 10) * 0.25
        out.append(r)
    return pd.DataFrame(out)


def main():
    here = pathlib.Path(__file__).resolve()
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=2000)
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--repeats", type=int, default=7)
    parser.add_argument("--native", default=str(here.parents[2] / "build" / "bench" / "python" / "plume_native_sweep"))
    args = parser.parse_args()

    frame = rows(args.rows)
    with tempfile.TemporaryDirectory() as tmp:
        csv = pathlib.Path(tmp) / "inventory.csv"
        # The cells as plume.sweep hands them on, so both sides read the same text.
        header = list(frame.columns)
        cells = [[plume._plume._cell_text(v) for v in row] for row in frame.itertuples(index=False, name=None)]
        with open(csv, "w") as f:
            f.write(",".join(header) + "\n")
            for row in cells:
                f.write(",".join(f'"{c}"' if ("," in c or ";" in c) else c for c in row) + "\n")

        native, python = [], []
        for _ in range(args.repeats):
            out = subprocess.run([args.native, str(csv), str(args.jobs)], capture_output=True, text=True, check=True)
            seconds, ok = out.stdout.split()
            assert int(ok) == args.rows, out.stdout
            native.append(float(seconds))

            start = time.perf_counter()
            got = plume.sweep(frame, jobs=args.jobs, progress=False)
            python.append(time.perf_counter() - start)
            assert (got["status"] == "ok").all(), got[got["status"] != "ok"]["message"].head()

    def show(name, xs):
        m = statistics.median(xs)
        print(f"{name:<22} median {m:7.3f} s  ({args.rows / m:7.0f} rows/s)   spread {min(xs):.3f} .. {max(xs):.3f} s")
        return m

    print(f"{args.rows} rows (valtor, puff, ktl in turn), {args.jobs} threads, {args.repeats} runs each")
    n = show("host library (C++)", native)
    p = show("plume.sweep (Python)", python)
    ratios = [a / b for a, b in zip(native, python)]
    print(f"plume.sweep throughput: {100 * n / p:.1f}% of the C++ sweep's (median of pairs {100 * statistics.median(ratios):.1f}%, "
          f"spread {100 * min(ratios):.1f} .. {100 * max(ratios):.1f}%)")


if __name__ == "__main__":
    main()
