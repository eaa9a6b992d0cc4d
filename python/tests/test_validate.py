"""plume.validate: the shipped data sets give the stored scorecard, the same
as the command's, and a bad data set raises with its file, line and column."""
import json
import os
import pathlib
import subprocess

import pytest

import plume

DATA = pathlib.Path(os.environ["PLUME_VALIDATION"])


def test_the_shipped_data_sets_give_the_stored_scorecard(tmp_path):
    card = plume.validate(DATA / "data", jobs=2)
    tables = card.pop("tables")
    stored = json.loads((DATA / "scorecard.json").read_text())
    assert card == stored
    assert "Prairie Grass: 44 periods" in tables and "Kincaid: 340 periods" in tables
    names = [d["name"] for d in card["data_sets"]]
    assert names == ["Kincaid", "Prairie Grass"]


def test_files_are_those_of_the_command(tmp_path):
    plume.validate(DATA / "data" / "prairie_grass", out=tmp_path / "py", plots=False)
    subprocess.run(
        [os.environ["PLUMEHOST"], "validate", str(DATA / "data" / "prairie_grass"), "--out", str(tmp_path / "cli"),
         "--no-plots"],
        check=True, capture_output=True)
    for name in ["scorecard.json", "prairie_grass/pairs.csv"]:
        assert (tmp_path / "py" / name).read_bytes() == (tmp_path / "cli" / name).read_bytes()


def test_a_bad_data_set_raises_and_writes_nothing(tmp_path):
    bad = tmp_path / "bad"
    bad.mkdir()
    for name in ["release.toml", "runs.csv"]:
        (bad / name).write_bytes((DATA / "data" / "prairie_grass" / name).read_bytes())
    (bad / "arcs.csv").write_text("run,distance_m,observed_c_over_q_s_m3\n1956-07-10T14,50,-1\n")
    with pytest.raises(plume.DataSetError) as e:
        plume.validate(bad, out=tmp_path / "out")
    assert f"{bad}/arcs.csv:2:3: observed_c_over_q_s_m3 = \"-1\": must not be negative" in e.value.problems[0]
    assert not (tmp_path / "out").exists()
