# Type stubs of the compiled part of plume (built from python/module.cpp).
from typing import Any, Callable, Optional

import numpy as np
import numpy.typing as npt

from . import Curve

__version__: str

class Result:
    """The outcome of a successful run of one scenario."""

    @property
    def model(self) -> str:
        """"valtor", "puff" or "ktl"."""
    @property
    def title(self) -> str:
        """The scenario's title."""
    @property
    def status(self) -> str:
        """"ok": a failed run raises RunError instead."""
    @property
    def maxima(self) -> dict[str, dict[str, Any]]:
        """result.json's maxima: one dict per procedure or averaging time
        (concentration_ug_m3 in ug/m3, distance_m in m; PUFF:
        concentration_g_m3 in g/m3, distance_km in km)."""
    @property
    def result(self) -> dict[str, Any]:
        """result.json's content (its list of plots empty)."""
    @property
    def details(self) -> dict[str, Any]:
        """What result.json holds beside the run's identity, status, maxima,
        curve and plots: KTL's "receptors", a scenario's assessment."""
    @property
    def curve(self) -> Curve:
        """(distance in m, concentration in ug/m3) as float32 arrays."""
    @property
    def files(self) -> dict[str, bytes]:
        """Every file of the run by name: the inputs written for the model,
        the model's own files, its display image and console.log."""
    @property
    def scenario_text(self) -> str:
        """The scenario as TOML text (scenario.toml of a run directory)."""
    @property
    def model_seconds(self) -> float:
        """Wall time of the model run, s."""
    @property
    def _curve_arrays(self) -> tuple[npt.NDArray[np.float32], npt.NDArray[np.float32]]: ...
    def to_json(self) -> str:
        """result.json's text (its list of plots empty: none is drawn in memory)."""
    def curve_csv(self) -> str:
        """curve.csv's text: distance_m,concentration_ug_per_m3 per line."""
    def write(self, directory: str | Any, plots: bool = True) -> Any:
        """Writes the run directory that ``plumehost run`` writes; returns its path."""
    def _write(self, directory: str, plots: bool = True) -> str: ...

class _Scenario:
    @property
    def problems(self) -> list[str]: ...
    @property
    def model(self) -> Optional[str]: ...
    @property
    def text(self) -> str: ...
    @property
    def parsed(self) -> bool: ...
    def as_dict(self) -> Optional[dict[str, Any]]: ...

def _from_file(path: str) -> _Scenario: ...
def _from_text(text: str, where: str) -> _Scenario: ...
def _from_dict(scenario: Any, where: str) -> _Scenario: ...
def _template(model: str) -> Optional[str]: ...
def _template_dict(text: str) -> dict[str, Any]: ...
def _run(scenario: _Scenario) -> tuple[bool, Optional[Result], str, dict[str, bytes]]: ...
def _uncertainty(scenario: _Scenario, samples: int, seed: int, jobs: int) -> tuple[list[str], str, str]: ...
def _solve_height(
    scenario: _Scenario, period: str, low: Optional[float], high: Optional[float], step: float
) -> tuple[str, Optional[float], str, str]: ...
def _result_columns(model: str) -> list[str]: ...
def _row_document(
    header: list[str], values: list[Any], base: Optional[_Scenario]
) -> tuple[dict[str, Any], list[str]]: ...
def _cell_text(value: Any) -> str: ...
def _sweep(
    header: list[str],
    columns: list[Any],
    rows: int,
    jobs: int,
    progress: Optional[Callable[[int, int, int], Any]],
) -> tuple[list[int], list[str], list[str], list[str], list[str], list[Any]]: ...
def _validate(dir: str, out: str, jobs: int, plots: bool, report: bool) -> tuple[list[str], str, str]: ...
