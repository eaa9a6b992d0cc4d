#!/usr/bin/python3
"""Screens an inventory of point sources against a concentration limit.

Reads inventory.csv with pandas, runs VALTOR for every source with
plume.sweep, lists the sources whose highest one-hour concentration
(simple terrain, building cavity, fumigation) is above the limit, and
plots their concentration curves with matplotlib.

    /usr/bin/python3 examples/python/screen_inventory.py [OUTPUT.png] [--limit UG_M3]
"""

import argparse
import pathlib

import matplotlib

matplotlib.use("Agg")  # files only, no display needed
import matplotlib.pyplot as plt  # noqa: E402
import pandas as pd  # noqa: E402

import plume  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", nargs="?", default="screening.png", help="the figure (PNG)")
    parser.add_argument("--limit", type=float, default=250.0, help="one-hour limit, ug/m3 (default 250)")
    args = parser.parse_args()

    # Every source shares the site's ambient temperature, meteorology (all
    # stability classes and wind speeds) and distances; the inventory gives
    # the rest. A source without a building leaves its columns empty.
    base = plume.template("valtor")
    base.update(title="SITE SCREENING")
    base["source"]["TA"] = 288.0  # ambient temperature, K
    base.pop("building")
    base.pop("fumigation")  # urban sources are in the inventory too
    base["discrete"] = [{"distances": [250.0, 500.0, 1000.0]}]  # fence and neighbours, m

    inventory = pd.read_csv(HERE / "inventory.csv")
    results = plume.sweep(inventory, base=base)
    bad = results[results["status"] != "ok"]
    for _, row in bad.iterrows():
        print(f"{row['id']}: {row['status']}: {row['message']}")

    # The highest concentration of every procedure the model reports.
    procedures = [c for c in results.columns if c.endswith(".concentration_ug_m3")]
    results["max_ug_m3"] = results[procedures].max(axis=1)
    results["procedure"] = results[procedures].idxmax(axis=1).str.replace(".concentration_ug_m3", "", regex=False)
    above = results[results["max_ug_m3"] > args.limit].sort_values("max_ug_m3", ascending=False)
    print(f"{len(results)} sources, {len(above)} above {args.limit:g} ug/m3:")
    print(above[["id", "max_ug_m3", "procedure", "simple_terrain.distance_m"]].to_string(index=False))

    # Their curves: run each again on its own to have the whole curve.
    fig, ax = plt.subplots(figsize=(9, 5.5))
    # The results keep the inventory's index: inventory.loc[i] is the row.
    for i, row in above.iterrows():
        r = plume.run(plume.scenario_of(inventory.loc[i], base=base))
        distance, concentration = r.curve  # m, ug/m3 (float32 arrays)
        keep = distance > 0
        line, = ax.plot(distance[keep], concentration[keep], label=f"{row['id']} (max {row['max_ug_m3']:.0f} ug/m3)")
        # The maximum the model found between the curve's distances.
        top = r.maxima["simple_terrain"]
        ax.plot(top["distance_m"], top["concentration_ug_m3"], "o", color=line.get_color())
    ax.axhline(args.limit, color="red", linestyle="--", linewidth=1, label=f"limit {args.limit:g} ug/m3")
    ax.set_xscale("log")
    ax.set_xlabel("distance downwind (m)")
    ax.set_ylabel("1-hour concentration (ug/m3)")
    ax.set_title("Sources above the limit: simple-terrain concentration by distance (dots: maxima)")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize="small")
    fig.tight_layout()
    fig.savefig(args.output, dpi=100)
    print(f"figure: {args.output}")


if __name__ == "__main__":
    main()
