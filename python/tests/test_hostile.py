"""Hostile values: nesting past every reader's depth, values whose Python
type would be taken for another one (uint64 past int64, durations, bytes,
lists), and text that is no Unicode."""

import datetime

import numpy
import pandas
import pytest

import plume

from conftest import EXAMPLES

BASE = (EXAMPLES / "scenarios" / "valtor-point.toml").read_text()


def nested_dict(depth):
    d = {}
    at = d
    for _ in range(depth):
        at["a"] = {}
        at = at["a"]
    return d


def test_nesting_past_the_limit_is_refused_before_it_is_built():
    deep_text = 'model = "valtor"\n[' + ".".join(["a"] * 40000) + "]\nx=1\n"
    assert plume.check(deep_text) == ["<string>:2: is not valid TOML: nests deeper than 64 levels"]
    for deep in (nested_dict(100000), {"model": "valtor", "x": [nested_dict(70)]}):
        with pytest.raises(ValueError, match="nests deeper than 64 levels"):
            plume.check(deep)
    with pytest.raises(plume.ScenarioError, match="200000 parts nest deeper than 64 levels"):
        plume.sweep([{".".join(["a"] * 200000): 1}], base=BASE)
    # Under the limit the checks speak, not the depth.
    assert not any("nests deeper" in p for p in plume.check(nested_dict(20)))


def test_uint64_cells_past_int64_are_the_numbers_they_are():
    frame = pandas.DataFrame({"location.latitude": numpy.array([2**64 - 5, 45], dtype=numpy.uint64),
                              "location.longitude": [7.0, 7.0]})
    out = plume.sweep(frame, base=BASE, jobs=1)
    assert list(out["status"]) == ["invalid", "ok"]
    # Never wrapped to a negative number: the real number it is, refused
    # for what the field allows.
    assert ("location.latitude = 1.8446744073709552e+19: must be from -90 to 90 degrees"
            in out["message"][0])
    doc = plume.scenario_of({}, BASE)
    doc["location"] = {"latitude": 2**64 - 5, "longitude": 7}
    with pytest.raises(ValueError, match="too large"):
        plume.run(doc)


@pytest.mark.parametrize(
    "cells, match",
    [
        (pandas.DataFrame({"source.Q": pandas.to_timedelta(["1s"])}), "timedelta64"),
        (pandas.DataFrame({"source.Q": pandas.to_datetime(["2027-01-05"])}), "datetime64"),
        ([{"source.Q": datetime.timedelta(seconds=1)}], "a timedelta cannot be a scenario value"),
        ([{"source.Q": pandas.Timedelta(seconds=1)}], "a Timedelta cannot be a scenario value"),
        ([{"source.Q": numpy.timedelta64(1, "s")}], "a timedelta64 cannot be a scenario value"),
        ([{"source.Q": b"5"}], "a bytes cannot be a scenario value"),
        ([{"title": [1, 2]}], "title \\(row 1\\): a list is a value only of a field that holds a list"),
        ([{"source.Q": (5,)}], "a tuple is a value only of a field that holds a list"),
    ],
)
def test_sweep_refuses_the_values_run_refuses(cells, match):
    with pytest.raises(TypeError, match=match):
        plume.sweep(cells, base=BASE)


def test_run_refuses_the_same_values():
    for value in (b"5", datetime.timedelta(seconds=1)):
        doc = plume.scenario_of({}, BASE)
        doc["source"]["Q"] = value
        with pytest.raises(TypeError, match="cannot be a scenario value"):
            plume.run(doc)
    # A list under a list field is a list in both.
    out = plume.sweep([{"automated.1.XMAX": 5000, "title": "LISTS"}], base=BASE)
    assert list(out["status"]) == ["ok"]


@pytest.mark.parametrize("title", ["\ud800", "STACK \udcff"])
def test_a_lone_surrogate_is_a_bad_value(title):
    doc = plume.scenario_of({}, BASE)
    doc["title"] = title
    for call in (lambda: plume.run(doc), lambda: plume.check(doc),
                 lambda: plume.sweep([{"title": title}], base=BASE)):
        with pytest.raises(ValueError, match="lone surrogate"):
            call()
