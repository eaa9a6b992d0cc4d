"""Shared fixtures: the built plumehost to compare with, a fixed clock."""

import os
import pathlib
import subprocess

import pytest

# Report headers carry the date: the same fixed time for the runs in this
# process and for the plumehost runs they are compared with.
FIXED_TIME = "2026-01-02 03:04:05"
os.environ["PLUME_FIXED_TIME"] = FIXED_TIME

import plume  # noqa: E402  (after the clock is fixed)

EXAMPLES = pathlib.Path(os.environ.get("PLUME_EXAMPLES", pathlib.Path(__file__).resolve().parents[2] / "examples"))


@pytest.fixture(scope="session")
def plumehost():
    """Runs the built plumehost; returns the finished process."""
    program = os.environ.get("PLUMEHOST")
    if not program or not os.access(program, os.X_OK):
        pytest.fail("PLUMEHOST must name the built plumehost program (ctest sets it)")

    def run(*args, cwd, check=True):
        env = dict(os.environ, PLUME_FIXED_TIME=FIXED_TIME)
        p = subprocess.run(
            [program, *map(str, args)], cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=300
        )
        if check and p.returncode != 0:
            raise AssertionError(f"plumehost {args} ended {p.returncode}:\n{p.stdout.decode()}\n{p.stderr.decode()}")
        return p

    return run


@pytest.fixture
def templates(tmp_path):
    """The three templates as files: model -> path."""
    out = {}
    for model in plume.MODELS:
        p = tmp_path / f"{model}.toml"
        p.write_text(plume.template(model, text=True))
        out[model] = p
    return out
