"""plume.sweep against plumehost sweep, bad rows, progress and the GIL."""

import math
import re
import sys
import threading
import time

import numpy as np
import pandas as pd
import pytest

import plume
from conftest import EXAMPLES

ROWS = 500


def inventory(templates, rows=ROWS):
    """Rows over the three models, a few of them bad, as CSV text.

    Each row completes one of the templates (the scenario column) with its
    own cells; the bad ones: a negative emission rate, a repeated id, an id
    that cannot name a folder, a scenario file that is not there, and a
    KTL run whose arithmetic overflows.
    """
    header = [
        "id", "scenario", "title", "source.Q", "source.HS", "meteorology.IMET", "meteorology.IST",
        "case.1.source.QMASS", "case.1.meteorology.UWIND", "emissionRate", "stackHeight", "windSpeeds",
        "exhaustMassFlow",
    ]
    lines = [",".join(header)]
    for i in range(rows):
        model = plume.MODELS[i % 3]
        cells = dict.fromkeys(header, "")
        cells["id"] = f"{model}-{i:04}"
        cells["scenario"] = str(templates[model])
        cells["title"] = f"ROW {i} {model.upper()}"
        if model == "valtor" and i % 30 == 0:
            # A scenario with limits and a location: results.csv gains the
            # columns of averaging periods and limits.
            cells["scenario"] = str(EXAMPLES / "scenarios" / "valtor-downwash-jump.toml")
            cells["source.Q"] = str(10 + i)
        elif model == "valtor":
            cells["source.Q"] = str(10 + i)
            cells["source.HS"] = f"{20 + i % 60}.5"
            if i % 4 == 0:
                cells["meteorology.IMET"] = "2"
                cells["meteorology.IST"] = str(1 + i % 6)
        elif model == "puff":
            cells["case.1.source.QMASS"] = str(1000 + 10 * i)
            cells["case.1.meteorology.UWIND"] = str(1 + (i % 5) * 0.75)
        else:
            cells["emissionRate"] = str(0.5 + (i % 10) * 0.25)
            cells["stackHeight"] = str(5 + i % 20)
            if i % 2:
                cells["windSpeeds"] = "1;2.5;4"
        lines.append(cells)
    bad = lines[1:]
    bad[9]["source.Q"] = "-5"
    bad[100]["id"] = bad[99]["id"]
    bad[200]["id"] = "-starts-badly"
    bad[401]["scenario"] = str(templates["ktl"].with_name("not-there.toml"))
    bad[302]["exhaustMassFlow"] = "1e38"
    assert plume.MODELS[302 % 3] == "ktl"
    return "\n".join([lines[0]] + [",".join(r[h] for h in header) for r in bad]) + "\n"


def normal(v):
    """A cell as compared: numbers as floats, missing as ''."""
    if v is None or (isinstance(v, float) and math.isnan(v)):
        return ""
    if isinstance(v, (bool, np.bool_)):
        return bool(v)
    if isinstance(v, (int, float, np.integer, np.floating)):
        return float(v)
    return str(v)


def host_message(m):
    """plumehost names a row with the inventory's file name, plume without;
    the number is the same (results.csv's row, the DataFrame's position + 1)."""
    return re.sub(r"inventory\.csv (row \d+)", r"\1", m)


def test_a_dataframe_sweep_over_three_models_equals_plumehost_sweep(tmp_path, templates, plumehost):
    (tmp_path / "inventory.csv").write_text(inventory(templates))
    plumehost("sweep", "inventory.csv", "--out", "out", "--jobs", "4", cwd=tmp_path, check=False)
    host = pd.read_csv(tmp_path / "out" / "results.csv", float_precision="round_trip")
    assert len(host) == ROWS

    rows = pd.read_csv(tmp_path / "inventory.csv", float_precision="round_trip")
    got = plume.sweep(rows, jobs=4)
    assert isinstance(got, pd.DataFrame)
    assert list(got.columns) == list(host.columns)
    assert len(got) == ROWS

    host["message"] = host["message"].map(lambda m: host_message(m) if isinstance(m, str) else m)
    for column in host.columns:
        assert [normal(v) for v in got[column]] == [normal(v) for v in host[column]], column

    # The outcomes themselves, beyond their agreement.
    status = got.set_index("id")["status"]
    assert (got["status"] == "ok").sum() == ROWS - 5
    assert got.loc[9, "status"] == "invalid" and got.loc[9, "message"].startswith("row 10: source.Q = -5")
    assert got.loc[100, "message"] == "id valtor-0099 is used by an earlier row, row 100"
    assert got.loc[200, "status"] == "invalid"
    assert got.loc[401, "status"] == "invalid" and "not-there.toml" in got.loc[401, "message"]
    assert got.loc[302, "status"] == "failed" and got.loc[302, "message"] == "Overflow"
    assert status["valtor-0003"] == "ok" and got.loc[3, "simple_terrain.concentration_ug_m3"] > 0
    limits = [c for c in got.columns if c.startswith("limit")]
    assert limits and got.loc[30, "status"] == "ok" and got.loc[30, limits].notna().any()
    assert got.loc[3, limits].isna().all()
    assert got.loc[4, "1_min.concentration_ug_m3"] > 0 and got.loc[5, "offsite.distance_m"] > 0


def test_rows_as_dicts_with_lists_and_a_base(templates):
    base = plume.template("valtor")
    rows = [
        {"id": "near", "discrete.1.distances": [300, 600.0], "source.Q": 50},
        {"id": "far", "discrete.1.distances": "5000;8000", "source.Q": np.float64(50.0)},
        {"id": "wrong", "source.Q": "lots"},
        {"id": "urban", "source.IOPT": 1, "fumigation.XS": None, "meteorology.IMET": 2.0, "meteorology.IST": 5},
    ]
    got = plume.sweep(rows, jobs=2, base=base)
    assert list(got["status"]) == ["ok", "ok", "invalid", "invalid"]
    assert "source.Q = \"lots\"" in got.loc[2, "message"]
    # Fumigation is asked only of rural sources: the base's table stays.
    assert got.loc[3, "message"].startswith("row 4: fumigation")
    assert got.loc[0, "source.Q"] == 50 and isinstance(got.loc[1, "source.Q"], float)
    # The same rows as single runs.
    one = plume.run(dict(base, source=dict(base["source"], Q=50), discrete=[{"distances": [300.0, 600.0]}]))
    assert got.loc[0, "simple_terrain.concentration_ug_m3"] == one.maxima["simple_terrain"]["concentration_ug_m3"]


def test_without_pandas_a_list_of_dicts(monkeypatch):
    monkeypatch.setitem(sys.modules, "pandas", None)  # import pandas fails
    got = plume.sweep([{"title": "A"}, {"title": "B", "emissionRate": 0}], base=plume.template("ktl"))
    assert isinstance(got, list) and [r["status"] for r in got] == ["ok", "invalid"]
    assert list(got[0])[:5] == ["row", "id", "status", "message", "title"]
    assert got[0]["id"] == "row-0001" and got[0]["offsite.concentration_ug_m3"] > 0
    assert got[1]["offsite.concentration_ug_m3"] is None
    assert got[1]["message"] == "row 2: emissionRate = 0: must be greater than 0 kg/s"


def test_progress_callback_bar_and_errors(capsys):
    seen = []
    rows = [{"title": f"T{i}"} for i in range(30)]
    plume.sweep(rows, jobs=3, base=plume.template("ktl"), progress=lambda done, total: seen.append((done, total)))
    assert seen[-1] == (30, 30) and all(t == 30 for _, t in seen)
    assert [d for d, _ in seen] == sorted(set(d for d, _ in seen))

    plume.sweep(rows[:5], base=plume.template("ktl"), progress=True)
    err = capsys.readouterr().err
    assert err.endswith("] 5/5  failed 0\n") and "\r[" in err

    def stop(done, total):
        raise KeyError("enough")

    with pytest.raises(KeyError, match="enough"):
        plume.sweep(rows, jobs=2, base=plume.template("ktl"), progress=stop)
    with pytest.raises(ValueError, match="jobs"):
        plume.sweep(rows, jobs=0)
    with pytest.raises(plume.ScenarioError, match="is not valid TOML"):
        plume.sweep(rows, base="model = ")
    with pytest.raises(TypeError, match="row 1 is a str"):
        plume.sweep(["source.Q"])
    assert len(plume.sweep([], base=plume.template("ktl"))) == 0
    # An unusable header is the inventory's fault, not a row's.
    with pytest.raises(plume.ScenarioError) as e:
        plume.sweep(pd.DataFrame([[1.0, 2.0]], columns=["emissionRate", "emissionRate"]), base=plume.template("ktl"))
    assert "emissionRate" in str(e.value)


def test_the_gil_is_free_while_the_models_run():
    """A Python thread keeps running all through a sweep.

    With the GIL held during the model runs the counting thread would stall
    for the whole sweep; it must instead tick all along (no gap longer than
    half the sweep).
    """
    ticks = []
    stop = threading.Event()

    def count():
        n = 0
        while not stop.is_set():
            n += 1
            if n % 200 == 0:
                ticks.append(time.perf_counter())

    t = threading.Thread(target=count)
    t.start()
    try:
        rows = [{"source.Q": 10 + i} for i in range(120)]
        start = time.perf_counter()
        got = plume.sweep(rows, jobs=1, base=plume.template("valtor"))
        end = time.perf_counter()
    finally:
        stop.set()
        t.join()
    assert (got["status"] == "ok").all()
    inside = [start] + [x for x in ticks if start < x < end] + [end]
    gaps = np.diff(inside)
    assert len(inside) > 10 and gaps.max() < 0.5 * (end - start), (len(inside), gaps.max(), end - start)


def test_ctrl_c_stops_a_sweep_promptly():
    import os
    import signal
    import subprocess

    script = """
import signal, sys, time, plume
signal.signal(signal.SIGINT, signal.default_int_handler)
def progress(done, total):
    if done:
        print("running", flush=True)
rows = [{"source.Q": 10 + i} for i in range(200000)]
try:
    plume.sweep(rows, jobs=1, base=plume.template("valtor"), progress=progress)
    print("finished")
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""
    p = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True, env=dict(os.environ))
    try:
        assert p.stdout.readline() == "running\n"
        os.kill(p.pid, signal.SIGINT)
        start = time.perf_counter()
        out, _ = p.communicate(timeout=60)
    finally:
        p.kill()
    assert out.rstrip().splitlines()[-1] == "interrupted"
    assert time.perf_counter() - start < 30
