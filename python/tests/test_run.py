"""plume.check and plume.run against plumehost check and plumehost run."""

import csv
import json
import pathlib
import re

import numpy as np
import pytest

import plume
from conftest import EXAMPLES

SCENARIO_FILES = sorted((EXAMPLES / "scenarios").glob("*.toml"))


def scenario_cases():
    return [pytest.param(("template", m), id=f"template-{m}") for m in plume.MODELS] + [
        pytest.param(("file", p), id=p.stem) for p in SCENARIO_FILES
    ]


def dir_files(d):
    return {p.name: p.read_bytes() for p in pathlib.Path(d).iterdir()}


@pytest.mark.parametrize("case", scenario_cases())
def test_run_gives_what_plumehost_run_gives(case, tmp_path, templates, plumehost):
    kind, value = case
    path = templates[value] if kind == "template" else value
    plumehost("run", path, "--out", tmp_path / "host", cwd=tmp_path)
    host = tmp_path / "host"
    expected = json.loads((host / "result.json").read_text())

    r = plume.run(path)
    assert r.model == expected["model"]
    assert r.status == expected["status"] == "ok"
    assert r.maxima == expected["maxima"]
    assert list(r.maxima) == list(expected["maxima"])
    # result.json in memory: the same, with no plot drawn.
    assert json.loads(r.to_json()) == dict(expected, plots=[])

    # The curve: float32 arrays of the main series of curve.csv (VALTOR's
    # automated distances, PUFF's selected sampling time, KTL's receptors).
    with open(host / "curve.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    main = [row for row in rows if row.get("series", "automated") == "automated" and row.get("selected", "true") == "true"]
    table = np.array([[float(row["distance_m"]), float(row["concentration_ug_m3"])] for row in main])
    distance, concentration = r.curve
    assert distance.dtype == np.float32 and concentration.dtype == np.float32
    assert distance.shape == concentration.shape == (table.shape[0],)
    np.testing.assert_array_equal(distance, table[:, 0].astype(np.float32))
    np.testing.assert_array_equal(concentration, table[:, 1].astype(np.float32))
    assert r.curve.distance is not None and r.curve_csv() == (host / "curve.csv").read_text()

    # The model's files in memory, and write(): the same run directory.
    on_disk = dir_files(host)
    for name, data in r.files.items():
        assert on_disk[name] == data, name
    written = r.write(tmp_path / "mine")
    assert written == tmp_path / "mine"
    mine = dir_files(written)
    assert sorted(mine) == sorted(on_disk)
    for name in on_disk:
        assert mine[name] == on_disk[name], name


@pytest.mark.parametrize("model", plume.MODELS)
def test_a_dict_or_text_scenario_runs_as_its_toml_file(model, templates):
    from_file = plume.run(templates[model])
    as_dict = plume.template(model)
    assert isinstance(as_dict, dict) and as_dict["model"] == model
    for other in (plume.run(as_dict), plume.run(templates[model].read_text()), plume.run(str(templates[model]))):
        assert other.to_json() == from_file.to_json()
        assert other.files == from_file.files
        np.testing.assert_array_equal(other.curve.concentration, from_file.curve.concentration)


def test_a_changed_dict_changes_the_run():
    s = plume.template("valtor")
    base = plume.run(s).maxima["simple_terrain"]["concentration_ug_m3"]
    s["source"]["Q"] = 200.0  # twice the emission rate, g/s
    doubled = plume.run(s).maxima["simple_terrain"]["concentration_ug_m3"]
    assert doubled == pytest.approx(2 * base, rel=1e-3)


# Faulty scenarios: each problem line as plumehost check prints it.
FAULTY = {
    "valtor-two-faults": ("valtor", {"source": {"Q": -1.0}, "meteorology": {"IMET": 7}}),
    "puff-no-isel": ("puff", None),
    "ktl-comma-and-misspelling": ("ktl", {"title": "VENT, STACK", "stackHieght": 10.0}),
    "valtor-whole-number-as-real": ("valtor", {"meteorology": {"IMET": 1.0}}),
}


def faulty_dict(name):
    model, change = FAULTY[name]
    s = plume.template(model)
    if name == "puff-no-isel":
        del s["case"][-1]["ISEL"]
        return s
    for key, value in change.items():
        if isinstance(value, dict):
            s[key].update(value)
        else:
            s[key] = value
    return s


def toml_text(d):
    """The TOML text of a scenario dict (the module's own writer)."""
    return plume._plume._from_dict(d, "x").text


@pytest.mark.parametrize("name", sorted(FAULTY))
def test_check_words_problems_as_plumehost_check(name, tmp_path, plumehost):
    d = faulty_dict(name)
    path = tmp_path / f"{name}.toml"
    path.write_text(toml_text(d))
    host = plumehost("check", path, cwd=tmp_path, check=False)
    assert host.returncode == 2
    lines = host.stderr.decode().splitlines()
    assert lines

    assert plume.check(path) == lines
    assert plume.check(str(path)) == lines
    assert plume.check(path.read_text()) == [l.replace(str(path), "<string>") for l in lines]
    at_dict = [re.sub("^" + re.escape(str(path)) + r":\d+", "<dict>", l) for l in lines]
    assert plume.check(d) == at_dict

    with pytest.raises(plume.ScenarioError) as e:
        plume.run(d)
    assert e.value.problems == at_dict
    assert isinstance(e.value, ValueError)
    assert str(e.value) == "\n".join(at_dict)


def test_syntax_error_and_missing_file(tmp_path, plumehost):
    bad = tmp_path / "bad.toml"
    bad.write_text('model = "valtor"\ntitle = "unclosed\n')
    host = plumehost("check", bad, "nothing-here.toml", cwd=tmp_path, check=False)
    assert host.returncode == 2
    lines = host.stderr.decode().splitlines()
    assert len(lines) == 2 and "is not valid TOML" in lines[0]
    assert plume.check(bad) + plume.check(tmp_path / "nothing-here.toml") == [
        lines[0],
        lines[1].replace("nothing-here.toml", str(tmp_path / "nothing-here.toml")),
    ]
    with pytest.raises(plume.ScenarioError) as e:
        plume.run(bad.read_text())
    assert e.value.problems == [lines[0].replace(str(bad), "<string>")]
    assert plume.check(plume.template("ktl")) == []


def test_a_failed_model_run_raises_run_error_with_the_models_words(tmp_path, plumehost):
    # Passes every check; the model's arithmetic overflows.
    s = plume.template("ktl")
    s["exhaustMassFlow"] = 1e38  # kg/s
    assert plume.check(s) == []
    path = tmp_path / "overflow.toml"
    path.write_text(toml_text(s))
    host = plumehost("run", path, "--out", tmp_path / "host", cwd=tmp_path, check=False)
    assert host.returncode == 1
    # "ktl failed in DIR:" and then the model's lines.
    host_lines = host.stderr.decode().splitlines()
    assert host_lines[0].startswith("ktl failed in")

    with pytest.raises(plume.RunError) as e:
        plume.run(s)
    err = e.value
    assert err.model == "ktl"
    assert err.messages == host_lines[1:] == ["Overflow"]
    assert "ERROR.OUT" in err.files and err.files["KTLIN.DAT"] == (tmp_path / "host" / "KTLIN.DAT").read_bytes()
    assert str(err) == "ktl failed:\nOverflow"


@pytest.mark.parametrize(
    "scenario, error, words",
    [
        (42, TypeError, "must be a path, TOML text or a dict"),
        ({"model": "ktl", "windSpeeds": {1, 2}}, TypeError, "windSpeeds: a set cannot be a scenario value"),
        ({"model": "ktl", 3: 1}, TypeError, "the key 3 is not text"),
        ({"model": "ktl", "windSpeeds": [1.0, None]}, ValueError, r"windSpeeds\[2\]: None"),
        ({"model": "ktl", "plotFlag": 2**70}, ValueError, "plotFlag: the whole number is too large"),
    ],
)
def test_values_that_cannot_be_a_scenario(scenario, error, words):
    with pytest.raises(error, match=words):
        plume.check(scenario)


def test_dict_values_of_numpy_types_and_none():
    s = plume.template("ktl")
    s["windSpeeds"] = np.array([1.0, 2.0, 3.0, 5.0])
    s["ruralFlag"] = np.int64(1)
    s["stackHeight"] = np.float32(10.0)
    s["plotFlag"] = None  # left out, as in a file without it
    assert plume.check(s) == []
    assert plume.run(s).maxima == plume.run(plume.template("ktl")).maxima


def test_template_errors_and_text():
    with pytest.raises(ValueError, match="valtor, puff or ktl"):
        plume.template("gauss")
    assert plume.template("puff", text=True).startswith("# PUFF scenario")


def test_write_refuses_a_folder_in_use(tmp_path):
    r = plume.run(plume.template("puff"))
    (tmp_path / "used").mkdir()
    (tmp_path / "used" / "keep.txt").write_text("mine")
    with pytest.raises(RuntimeError, match="not an empty directory"):
        r.write(tmp_path / "used")
    assert (tmp_path / "used" / "keep.txt").read_text() == "mine"
    out = r.write(tmp_path / "fresh", plots=False)
    assert not (out / "plot.png").exists()
    assert json.loads((out / "result.json").read_text())["plots"] == []


def test_help_names_units():
    doc = plume.run.__doc__
    assert "ug/m3" in doc and "ScenarioError" in doc and "RunError" in doc
    assert "g/s" in plume.sweep.__doc__ and "ug/m3" in plume.Result.__doc__


@pytest.mark.parametrize("name", ["valtor-point", "puff-vessel", "ktl-vent"])
def test_write_with_report_writes_the_report_of_plumehost_run(name, tmp_path, plumehost):
    scenario = EXAMPLES / "scenarios" / f"{name}.toml"
    plumehost("run", scenario, "--out", tmp_path / "host", "--report", cwd=tmp_path)
    out = plume.run(scenario).write(tmp_path / "py", report=True)
    host_html = (tmp_path / "host" / "report.html").read_text()
    assert (out / "report.html").read_text() == host_html
    pdf = (out / "report.pdf").read_bytes()
    assert pdf.startswith(b"%PDF-") and len(pdf) > 10000
    assert not (plume.run(scenario).write(tmp_path / "plain") / "report.pdf").exists()
