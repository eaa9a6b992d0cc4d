"""The analysis commands from Python: an uncertainty study and the stack
height that complies, each equal to what plumehost writes for them."""

import json

import plume
import pytest

from conftest import EXAMPLES


def rows(table):
    """Samples or solve points as lists of text cells, whatever the table type."""
    if isinstance(table, list):
        return [list(r.values()) for r in table]
    return [[str(v) for v in r] for r in table.astype(str).itertuples(index=False)]


def csv_rows(text):
    table = plume._csv_table(text)
    return rows(table)


def test_uncertainty_equals_the_command(plumehost, tmp_path):
    scenario = EXAMPLES / "scenarios" / "valtor-uncertain.toml"
    study = plume.uncertainty(scenario, samples=200, seed=7, jobs=3)
    plumehost("uncertainty", scenario, "--samples", 200, "--seed", 7, "--out", tmp_path / "u", "--no-plots",
              cwd=tmp_path)
    summary = json.loads((tmp_path / "u" / "summary.json").read_text())
    # The command also lists the files it wrote; the study in Python writes none.
    assert summary.pop("files") == ["samples.csv", "sensitivity.csv", "summary.json"]
    assert study["summary"] == summary
    assert rows(study["samples"]) == csv_rows((tmp_path / "u" / "samples.csv").read_text())
    # The same seed gives the same numbers on any thread count.
    again = plume.uncertainty(scenario, samples=200, seed=7, jobs=1)
    assert again["summary"] == study["summary"]


def test_uncertainty_refuses_a_scenario_without_a_table():
    with pytest.raises(plume.ScenarioError) as e:
        plume.uncertainty(plume.template("puff"), samples=10)
    assert any("uncertainty" in p for p in e.value.problems)


def test_stack_height_equals_the_command(plumehost, tmp_path):
    scenario = EXAMPLES / "scenarios" / "valtor-downwash-jump.toml"
    got = plume.solve_stack_height(scenario, period="1h")
    p = plumehost("solve", scenario, "--stack-height", "--limit", "1h", "--out", tmp_path / "s", "--no-plots",
                  cwd=tmp_path)
    last = p.stdout.decode().strip().splitlines()[-1]
    assert got["line"] == last
    assert got["answer_m"] == pytest.approx(float(last.split()[2]), abs=1e-9)
    assert rows(got["curve"]) == csv_rows((tmp_path / "s" / "solve.csv").read_text())


def test_stack_height_needs_a_limit_of_the_period():
    with pytest.raises(ValueError, match="no 8h limit"):
        plume.solve_stack_height(EXAMPLES / "scenarios" / "valtor-downwash-jump.toml", period="8h")
    with pytest.raises(ValueError, match="VALTOR"):
        plume.solve_stack_height(plume.template("ktl"), period="1h")


def test_max_emission_equals_the_command(plumehost, tmp_path):
    scenario = EXAMPLES / "scenarios" / "valtor-downwash-jump.toml"
    got = plume.solve_max_emission(scenario, period="1h")
    p = plumehost("solve", scenario, "--max-emission", "--limit", "1h", cwd=tmp_path)
    out = p.stdout.decode()
    last = out.strip().splitlines()[-1]
    assert got["line"] == last
    assert got["rate_g_s"] == pytest.approx(float(last.split()[2]), abs=0)
    # The table of periods is the command's, and the rate complies: the
    # estimate scales with the rate.
    assert got["table"] in out
    assert got["estimate_ug_m3"] * got["rate_g_s"] / got["Q_g_s"] <= got["limit_ug_m3"]
    assert got["none"] == ""


def test_max_emission_needs_a_valtor_scenario_with_the_limit():
    with pytest.raises(ValueError, match="no 8h limit"):
        plume.solve_max_emission(EXAMPLES / "scenarios" / "valtor-downwash-jump.toml", period="8h")
    with pytest.raises(ValueError, match="VALTOR"):
        plume.solve_max_emission(plume.template("ktl"), period="1h")
    with pytest.raises(ValueError, match="period must be one of"):
        plume.solve_max_emission(EXAMPLES / "scenarios" / "valtor-downwash-jump.toml", period="2h")
    bad = plume.template("valtor")
    bad["source"]["Q"] = -1
    with pytest.raises(plume.ScenarioError):
        plume.solve_max_emission(bad)
