"""The module among other processes and libraries: experiments, the program run from
Python, no display, and Qt's application object made by another library."""

import os
import subprocess
import sys
import textwrap

import pandas
import pytest

import flockwork
from conftest import ROOT, run_program

# The experiment the program's own test of experiments runs.
SMALL = (ROOT / "tests" / "experiments" / "small.toml").read_text()


def test_experiment_gives_the_programs_tables(program, tmp_path):
    (tmp_path / "small.toml").write_text(SMALL)
    table, summary = flockwork.experiment(tmp_path / "small.toml", out=tmp_path / "py", jobs=2)
    ran = run_program(program, ["--experiment", str(tmp_path / "small.toml"), "--out", str(tmp_path / "program"),
                                "--jobs", "2"])
    assert ran.returncode == 0, ran.stderr
    assert table.equals(pandas.read_csv(tmp_path / "program" / "table.csv"))
    assert summary.equals(pandas.read_csv(tmp_path / "program" / "summary.csv"))
    # Four points, two repetitions, two rows a run.
    assert len(table) == 16 and len(summary) == 4
    assert sorted(set(table["radius"])) == [20, 60]
    assert table["polarisation"].between(0, 1).all()


def test_experiment_failure_says_why(tmp_path):
    (tmp_path / "bad.toml").write_text(SMALL.replace("population = 10", "population = 1"))
    with pytest.raises(RuntimeError, match="population"):
        flockwork.experiment(tmp_path / "bad.toml", out=tmp_path / "out")


def python(*code, **env):
    """Runs the lines of `code` in a Python process of its own, with the environment changed
    by `env` (None removes)."""
    environment = dict(os.environ)
    for key, value in env.items():
        if value is None:
            environment.pop(key, None)
        else:
            environment[key] = value
    return subprocess.run([sys.executable, "-c", "\n".join(map(textwrap.dedent, code))], capture_output=True, text=True,
                          timeout=120, env=environment)


FLOCK = """
    import flockwork
    sim = flockwork.Simulation(seed=8, population=100, field=(320, 240))
    sim.step(25)
    print(sim.positions.tobytes().hex())
"""


def flock_here():
    sim = flockwork.Simulation(seed=8, population=100, field=(320, 240))
    sim.step(25)
    return sim.positions.tobytes().hex()


def test_needs_no_display_and_leaves_the_environment():
    ran = python(FLOCK, "import os; print(os.environ.get('QT_QPA_PLATFORM'))",
                 DISPLAY=None, WAYLAND_DISPLAY=None, QT_QPA_PLATFORM="xcb")
    assert ran.returncode == 0, ran.stderr
    flock, platform = ran.stdout.split()
    assert flock == flock_here()
    assert platform == "xcb"


@pytest.mark.parametrize("first", ["", "import flockwork"], ids=["Qt first", "flockwork first"])
def test_takes_the_application_another_library_made(first):
    pytest.importorskip("PyQt6.QtWidgets")
    ran = python(first, """
        from PyQt6.QtWidgets import QApplication
        app = QApplication(["other", "-platform", "offscreen"])
    """, FLOCK, "assert QApplication.instance() is app", DISPLAY=None)
    assert ran.returncode == 0, ran.stderr
    assert ran.stdout.strip() == flock_here()


def test_refuses_an_application_without_widgets():
    pytest.importorskip("PyQt6.QtGui")
    ran = python("""
        from PyQt6.QtGui import QGuiApplication
        app = QGuiApplication(["other", "-platform", "offscreen"])
        import flockwork
        try:
            flockwork.Simulation(seed=1)
        except RuntimeError as error:
            print(error)
    """)
    assert ran.returncode == 0, ran.stderr
    assert "needs Qt's QApplication" in ran.stdout


def test_the_program_runs_from_python(tmp_path):
    ran = subprocess.run([sys.executable, "-m", "flockwork", "--version"], capture_output=True, text=True)
    assert ran.returncode == 0 and ran.stdout.startswith("flockwork ")
    ran = subprocess.run([sys.executable, "-m", "flockwork", "--headless", "--steps=3", "--rule=30"],
                         capture_output=True, text=True)
    assert ran.returncode == 2 and "--rule must be from 0 to 21, not 30" in ran.stderr
