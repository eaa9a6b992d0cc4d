"""plume: the VALTOR, PUFF and KTL screening models from Python.

The models run in this process, on the same scenario files as
``plumehost`` and with the same checks, results and words:

    >>> import plume
    >>> s = plume.template("valtor")          # the commented template, as a dict
    >>> s["source"]["Q"] = 250.0              # emission rate, g/s
    >>> r = plume.run(s)
    >>> r.maxima["simple_terrain"]["concentration_ug_m3"]
    >>> distance, concentration = r.curve     # float32 arrays: m, ug/m3

A scenario is a path to a TOML file (``str`` or ``pathlib.Path``), TOML
text, or a dict with the same keys and tables as the TOML files. Units are
the models' own: m, m/s, K and g/s for VALTOR; g, m, km and s for PUFF;
kg/s, m/s, m, K and minutes for KTL. Concentrations come out in ug/m3
(PUFF's maxima in g/m3).

``plume.sweep(rows)`` runs one scenario per row of a pandas DataFrame (or
of any iterable of dicts) on a pool of threads, as ``plumehost sweep`` does
for the rows of an inventory CSV.
"""

from __future__ import annotations

import csv
import io
import json
import math
import os
import pathlib
import sys
from collections.abc import Mapping
from typing import Any, Callable, NamedTuple, Optional, Union

from . import _plume
from ._plume import Result

__all__ = [
    "Curve",
    "DataSetError",
    "Result",
    "RunError",
    "ScenarioError",
    "check",
    "run",
    "scenario_of",
    "solve_max_emission",
    "solve_stack_height",
    "sweep",
    "template",
    "uncertainty",
    "validate",
    "__version__",
]

__version__: str = _plume.__version__

ScenarioLike = Union[str, "os.PathLike[str]", Mapping[str, Any]]
ProgressCallback = Callable[[int, int], Any]

MODELS = ("valtor", "puff", "ktl")


class ScenarioError(ValueError):
    """A scenario that cannot run: ``problems`` lists every fault found.

    Each entry is the line ``plumehost check`` prints: where (file and
    line, ``<string>`` or ``<dict>``), the dotted field name, the value
    and what is allowed, e.g.
    ``stack.toml:6: source.Q = -1: must be greater than 0 g/s``.
    """

    def __init__(self, problems: list[str]):
        self.problems: list[str] = list(problems)
        super().__init__("\n".join(self.problems) if self.problems else "the scenario cannot be run")


class RunError(RuntimeError):
    """A model run that failed (the model ended with its failure marker).

    ``messages`` holds the model's own message lines, as ``plumehost run``
    prints them; ``model`` names the model; ``files`` maps every file the
    failed run left (``ERROR.OUT`` among them) to its bytes.
    """

    def __init__(self, model: str, message: str, files: Mapping[str, bytes]):
        self.model: str = model
        self.messages: list[str] = message.splitlines()
        self.files: dict[str, bytes] = dict(files)
        super().__init__(f"{model} failed:\n{message}" if message else f"{model} failed")


class Curve(NamedTuple):
    """Concentration against distance: two float32 arrays of one length.

    ``distance`` in m, ``concentration`` in ug/m3, unrounded. The main
    series of curve.csv: VALTOR's automated distances (pass after pass),
    PUFF's 12 standard distances of the selected sampling time, KTL's
    receptors in increasing distance.
    """

    distance: Any
    concentration: Any


def _curve(self: Result) -> Curve:
    distance, concentration = self._curve_arrays
    return Curve(distance, concentration)


def _write(
    self: Result, directory: Union[str, "os.PathLike[str]"], plots: bool = True, report: bool = False
) -> "os.PathLike[str]":
    return pathlib.Path(self._write(os.fspath(directory), plots, report))


_curve.__doc__ = Curve.__doc__
_write.__doc__ = """Writes the run directory that ``plumehost run`` writes.

``directory`` must not exist or be empty; it is created. It receives
scenario.toml, the model's input and output files, console.log,
result.json, curve.csv, (with ``plots``) plot.svg and plot.png and (with
``report``, as ``plumehost run --report``) report.pdf and report.html.
Returns the directory as a ``pathlib.Path``.
"""
Result.curve = property(_curve, doc=Curve.__doc__)
Result.write = _write


def _is_path(scenario: Any) -> bool:
    # TOML text always holds '=' (a key and its value); a str is taken as
    # a path when it has no line break and no '='. A file whose name holds
    # '=' is given as a pathlib.Path.
    if isinstance(scenario, os.PathLike):
        return True
    return isinstance(scenario, str) and "\n" not in scenario and "=" not in scenario


def _scenario(scenario: Any, argument: str = "scenario") -> Any:
    """The compiled scenario of a path, TOML text or dict."""
    if isinstance(scenario, _plume._Scenario):
        return scenario
    if _is_path(scenario):
        return _plume._from_file(os.fspath(scenario))
    if isinstance(scenario, str):
        return _plume._from_text(scenario, "<string>")
    if isinstance(scenario, Mapping):
        return _plume._from_dict(scenario, "<dict>")
    raise TypeError(
        f"{argument} must be a path, TOML text or a dict, not {type(scenario).__name__}"
    )


def check(scenario: ScenarioLike) -> list[str]:
    """Checks a scenario without running it; returns its problems.

    ``scenario`` is a path to a TOML file, TOML text, or a dict with the
    keys and tables of a scenario file. The list is empty for a scenario
    that can run; otherwise each entry is a line as ``plumehost check``
    prints it: ``place: field = value: what is allowed`` (place is the
    file and line, ``<string>:line`` for text, ``<dict>`` for a dict).
    """
    return list(_scenario(scenario).problems)


def run(scenario: ScenarioLike) -> Result:
    """Runs one scenario in this process and returns its Result.

    ``scenario`` is a path to a TOML file, TOML text, or a dict with the
    keys and tables of a scenario file (see ``template``). No file is
    written; ``Result.write(directory)`` writes the run directory that
    ``plumehost run`` would.

    The Result holds ``model``, ``status`` ("ok"), ``maxima`` (as in
    result.json: concentrations in ug/m3, distances in m), ``curve`` (distance in m, concentration in ug/m3, as
    float32 arrays), ``files`` (name -> bytes) and ``to_json()``.

    Raises ScenarioError (``.problems``: every fault, as ``plumehost
    check`` words it) when the scenario cannot run, and RunError
    (``.messages``: the model's own lines) when the model run fails. The
    GIL is released while the model runs: threads may run scenarios side
    by side.
    """
    s = _scenario(scenario)
    if s.problems:
        raise ScenarioError(s.problems)
    ok, result, message, files = _plume._run(s)
    if not ok:
        raise RunError(s.model, message, files)
    return result


def uncertainty(
    scenario: ScenarioLike, samples: int = 1000, seed: int = 1, jobs: Optional[int] = None
) -> dict[str, Any]:
    """Runs the uncertainty study of a scenario with an [uncertainty] table.

    As ``plumehost uncertainty``: a Latin hypercube of ``samples`` draws
    (the same numbers for the same ``seed`` on any machine and thread
    count), every sample run in process on ``jobs`` threads (default: one
    per core). Returns ``{"summary": ..., "samples": ...}``: the summary
    as summary.json holds it (per maximum in ug/m3: mean, sd, 5/50/95th
    percentiles, the value as written and its percentile, the partial rank
    correlation of each input), and the samples as samples.csv holds them
    (a pandas DataFrame when pandas is importable, else a list of dicts).
    A sample the checks or the model refuse is a row with its message.
    Raises ScenarioError when the scenario or its [uncertainty] table has
    problems.
    """
    s = _scenario(scenario)
    if s.problems:
        raise ScenarioError(s.problems)
    problems, summary, csv_text = _plume._uncertainty(s, int(samples), int(seed), int(jobs or 0))
    if problems:
        raise ScenarioError(problems)
    return {"summary": json.loads(summary), "samples": _csv_table(csv_text)}


class DataSetError(ValueError):
    """A field-experiment data set with problems, each naming its file, line and column."""

    def __init__(self, problems: list[str]) -> None:
        super().__init__("\n".join(problems))
        self.problems = problems


def validate(
    directory: Union[str, "os.PathLike[str]"],
    out: Optional[Union[str, "os.PathLike[str]"]] = None,
    jobs: Optional[int] = None,
    plots: bool = True,
    report: bool = False,
) -> dict[str, Any]:
    """Evaluates the model against field-experiment data sets.

    As ``plumehost validate``: ``directory`` is a data set (a folder with a
    release.toml, a periods file and an observations file) or a folder of
    them. Every period is run in process as its own scenario on ``jobs``
    threads (default: one per core), the predictions paired with the
    observations, and the full meteorology run once per data set for the
    screening claim. Returns the scorecard as scorecard.json holds it, with
    the printed tables under ``"tables"``. With ``out`` the files are written
    there too (pairs.csv and the plots of each data set, the report when
    ``report``, scorecard.json). Raises DataSetError when a data set has
    problems (nothing is evaluated or written).
    """
    problems, scorecard, tables = _plume._validate(
        os.fspath(directory), os.fspath(out) if out is not None else "", int(jobs or 0), bool(plots), bool(report)
    )
    if problems:
        raise DataSetError(problems)
    result: dict[str, Any] = json.loads(scorecard)
    result["tables"] = tables
    return result


def solve_stack_height(
    scenario: ScenarioLike,
    period: str = "1h",
    low: Optional[float] = None,
    high: Optional[float] = None,
    step: float = 1.0,
) -> dict[str, Any]:
    """The lowest stack height (m) at and above which every height keeps
    the ``period`` estimate within the scenario's [limits].

    As ``plumehost solve --stack-height --limit PERIOD``: a grid from
    ``low`` to ``high`` (default 1 m to 2.5 times the building height plus
    50 m) every ``step`` m, each crossing of the limit refined by bisection
    to 0.1 m, right where the concentration jumps with the height
    (downwash, cavity). Returns ``{"answer_m": float or None, "line":
    "HS = ... m", "curve": ...}``; ``curve`` holds solve.csv (height,
    estimate in ug/m3, procedure, pass) as a DataFrame or a list of dicts.
    ``answer_m`` is None when no height in range complies.
    """
    s = _scenario(scenario)
    if s.problems:
        raise ScenarioError(s.problems)
    problem, answer, csv_text, line = _plume._solve_height(s, period, low, high, float(step))
    if problem:
        raise ValueError(problem)
    return {"answer_m": answer, "line": line, "curve": _csv_table(csv_text)}


def solve_max_emission(scenario: ScenarioLike, period: str = "1h") -> dict[str, Any]:
    """The largest emission rate (g/s) that keeps the ``period`` estimate
    within the scenario's [limits].

    As ``plumehost solve --max-emission --limit PERIOD``: one run at the
    scenario's own rate, the estimates being proportional to it, the rate
    rounded down to four significant digits so that it complies. Returns
    ``{"rate_g_s": float or None, "line": "Q = ... g/s", "estimate_ug_m3",
    "procedure", "limit_ug_m3", "Q_g_s" (the scenario's rate), "none" (why
    there is no rate, else ""), "table" (the periods as the command prints
    them)}``. Raises ScenarioError for a scenario with problems, ValueError
    for a scenario that is not VALTOR or has no such limit, RunError when
    the model run fails.
    """
    s = _scenario(scenario)
    if s.problems:
        raise ScenarioError(s.problems)
    problem, failure, rate, line, none, estimate, procedure, limit, q, table = _plume._solve_emission(s, period)
    if problem:
        raise ValueError(problem)
    if failure:
        raise RunError("valtor", failure, {})
    return {
        "rate_g_s": rate,
        "line": line,
        "estimate_ug_m3": estimate,
        "procedure": procedure,
        "limit_ug_m3": limit,
        "Q_g_s": q,
        "none": none,
        "table": table,
    }


def _csv_table(text: str) -> Any:
    """CSV text as a DataFrame when pandas is importable, else as dicts."""
    try:
        import pandas
    except ImportError:
        return list(csv.DictReader(io.StringIO(text)))
    return pandas.read_csv(io.StringIO(text))


def template(model: str, text: bool = False) -> Union[dict[str, Any], str]:
    """The scenario template of a model: "valtor", "puff" or "ktl".

    A complete, valid scenario with every field the model reads, as a dict
    (with ``text=True``: the commented TOML text that ``plumehost new``
    writes, which names each field's unit and allowed values). The dict
    can be changed and given to ``run``, ``check`` or ``sweep(base=...)``.
    """
    t = _plume._template(model)
    if t is None:
        raise ValueError(f"the model must be valtor, puff or ktl, not {model!r}")
    return t if text else _plume._template_dict(t)


# ---- sweeps


def _columns(rows: Any) -> tuple[list[str], list[Any], int, list[Any], Any]:
    """Names, value columns, row count, the columns as given, the index.

    A DataFrame hands on its columns as arrays (numbers stay numbers); an
    iterable of dicts becomes one list per key (None where a row has no
    such key), keys in the order they first appear.
    """
    if hasattr(rows, "columns") and hasattr(rows, "iloc"):
        header = [str(c) for c in rows.columns]
        series = [rows.iloc[:, i] for i in range(len(header))]
        values = [c.to_numpy() for c in series]
        # The columns as given: NumPy's (no copy) or pandas' own kinds.
        given = [v if c.dtype == v.dtype else c.array for c, v in zip(series, values)]
        return header, values, len(rows), given, rows.index
    header: list[str] = []
    seen: set[str] = set()
    dicts = []
    for n, r in enumerate(rows):
        if not isinstance(r, Mapping):
            raise TypeError(f"row {n + 1} is a {type(r).__name__}, not a dict of field names and values")
        d = {str(k): v for k, v in r.items()}
        for k in d:
            if k not in seen:
                seen.add(k)
                header.append(k)
        dicts.append(d)
    values = [[d.get(h) for d in dicts] for h in header]
    return header, values, len(dicts), values, None


class _ProgressBar:
    """A bar on standard error that rewrites its own line."""

    def __init__(self, stream: Any):
        self.stream = stream
        self.width = 40

    def __call__(self, done: int, total: int, failed: int) -> None:
        filled = done * self.width // total if total else self.width
        self.stream.write(
            f"\r[{'#' * filled}{'.' * (self.width - filled)}] {done}/{total}  failed {failed}"
        )
        if done == total:
            self.stream.write("\n")
        self.stream.flush()


def scenario_of(row: Mapping[str, Any], base: Optional[ScenarioLike] = None) -> dict[str, Any]:
    """The scenario a sweep row stands for, as a dict for ``run``.

    ``row`` maps dotted field names to values, as a row of ``sweep`` (a
    dict, or a row of a DataFrame such as ``df.loc[i]`` or a row of the
    sweep's results: its result columns and ``row``, ``status`` and
    ``message`` are left out). ``base`` is the scenario the row completes,
    as in ``sweep``; a ``scenario`` entry names a file to complete instead.
    """
    items = {str(k): v for k, v in dict(row).items()}
    for name in ("row", "id", "status", "message"):
        items.pop(name, None)
    for model in MODELS:
        for column in _plume._result_columns(model):
            items.pop(column, None)
    file = _plume._cell_text(items.pop("scenario", None))
    if file:
        base = pathlib.Path(file)
    base_doc = None
    if base is not None:
        base_doc = _scenario(base, "base")
        if not base_doc.parsed:
            raise ScenarioError(base_doc.problems)
    doc, problems = _plume._row_document(list(items), list(items.values()), base_doc)
    if problems:
        raise ScenarioError(problems)
    return doc


def sweep(
    rows: Any,
    jobs: Optional[int] = None,
    base: Optional[ScenarioLike] = None,
    progress: Union[None, bool, ProgressCallback] = None,
) -> Any:
    """Runs one scenario per row, ``jobs`` at a time; returns the results.

    ``rows`` is a pandas DataFrame or an iterable of dicts whose keys are
    scenario fields by their dotted names, as the columns of a
    ``plumehost sweep`` inventory: ``source.Q`` (g/s), ``source.HS`` (m),
    ``meteorology.IMET``, ``automated.1.XMAX`` (m; a number is an entry of
    a list of tables, counted from 1). A list of numbers may be a list or
    text (``[500, 1000]`` or ``"500;1000"``), pairs and triples lists of
    lists. A missing value (None, NaN) leaves the field out. ``id`` names
    the row (default ``row-0001``, ...); ``scenario`` names a scenario file
    that the row's values complete. ``base`` (a path, TOML text or dict)
    is the scenario every other row completes.

    ``jobs`` is the number of threads (default: one per processor); the
    GIL is released while the models run. ``progress`` is a callable
    ``progress(done, total)`` called on this thread as rows finish; by
    default a bar is drawn on standard error when it is a terminal
    (``True``: always, ``False``: never).

    Returns a pandas DataFrame when pandas can be imported (with the
    index of a DataFrame given), else a list of dicts, with the columns of
    ``plumehost sweep``'s results.csv: ``row`` (from 1), ``id``,
    ``status`` ("ok", "failed" or "invalid"), ``message`` (the problems or
    the model's lines, joined by " | "), the row's own values, then
    ``procedure.quantity`` of the maxima of every model the rows name
    (``simple_terrain.concentration_ug_m3`` in ug/m3, ...) and, when rows
    ask for them, the columns of averaging periods, limits and levels of
    concern. A bad row is a row with its message: it never stops the
    others. Ctrl-C stops the sweep (rows already running end first).
    """
    if jobs is not None:
        if isinstance(jobs, bool) or not isinstance(jobs, int) or jobs < 1:
            raise ValueError(f"jobs must be a whole number of at least 1, not {jobs!r}")
    base_doc = None
    if base is not None:
        base_doc = _scenario(base, "base")
        if not base_doc.parsed:
            raise ScenarioError(base_doc.problems)
    header, values, n, given, index = _columns(rows)
    run_header, run_values = header, values
    scratch = None
    if base_doc is not None:
        # The base is the scenario file of every row without one of its own.
        if _is_path(base):
            base_file = os.path.abspath(os.fspath(base))
        else:
            import tempfile

            scratch = tempfile.TemporaryDirectory(prefix="plume-base-")
            base_file = os.path.join(scratch.name, "base.toml")
            with open(base_file, "w", encoding="utf-8") as f:
                f.write(base_doc.text)
        if "scenario" in header:
            k = header.index("scenario")
            own_files = [_plume._cell_text(v) for v in values[k]]
            run_values = list(values)
            run_values[k] = [f if f else base_file for f in own_files]
        else:
            run_header = header + ["scenario"]
            run_values = list(values) + [[base_file] * n]

    bar = None
    if progress is True or (progress is None and hasattr(sys.stderr, "isatty") and sys.stderr.isatty()):
        bar = _ProgressBar(sys.stderr)
    callback = progress if callable(progress) and not isinstance(progress, bool) else None

    def report(done: int, total: int, failed: int) -> None:
        if bar is not None:
            bar(done, total, failed)
        if callback is not None:
            callback(done, total)

    use = report if (bar is not None or callback is not None) else None
    try:
        row_numbers, ids, status, messages, results, result_values = _plume._sweep(
            run_header, run_values, n, jobs or 0, use
        )
    except ValueError as e:
        raise ScenarioError(str(e).split("; ")) from None
    finally:
        if scratch is not None:
            scratch.cleanup()

    own = [i for i, h in enumerate(header) if h != "id"]
    names = ["row", "id", "status", "message"] + [header[i] for i in own] + list(results)
    import numpy

    def objects(values: list[Any]) -> Any:
        a = numpy.empty(len(values), dtype=object)
        for k, x in enumerate(values):
            a[k] = x
        return a

    own_columns = [given[i] for i in own]
    results_columns = [c if isinstance(c, numpy.ndarray) else objects(c) for c in result_values]
    try:
        import pandas
    except ImportError:
        pandas = None
    if pandas is None:
        plain = [row_numbers, ids, status, messages] + [list(c) for c in own_columns]
        for c in results_columns:
            plain.append([None if isinstance(x, float) and math.isnan(x) else x for x in c.tolist()])
        return [dict(zip(names, row)) for row in zip(*plain)]
    # A column of the rows with no value at all is one of missing numbers
    # (NaN), as pandas reads an empty column of a CSV file.
    own_columns = [
        numpy.full(n, numpy.nan) if isinstance(c, list) and all(x is None for x in c) else c
        for c in own_columns
    ]
    own_columns = [objects(c) if isinstance(c, list) else c for c in own_columns]
    columns = [numpy.asarray(row_numbers, dtype=numpy.int64), objects(ids), objects(status), objects(messages)]
    columns += own_columns + results_columns
    frame = pandas.DataFrame(dict(enumerate(columns)), index=index, copy=False)
    frame.columns = names
    return frame
