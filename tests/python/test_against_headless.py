"""A simulation and `flockwork --headless` with the same settings and seed give the
same agents, measures, picture and scene, to the bit."""

import csv

import netCDF4
import numpy
import pytest
from PIL import Image

import flockwork
from conftest import command_line, run_program

STEPS = 120

CASES = {
    "rule 2, flat": dict(seed=1, rule=2, population=500, field=(640, 480), flat=True, variation=100),
    "rule 7, wrapping space, trails": dict(seed=5, rule=7, space=0, population=200, field=(500, 400),
                                           trails=True, radius=80),
    "an orbital rule's presets": dict(seed=9, rule=18, population=150, field=(800, 600)),
    "stereo, obstacles": dict(seed=3, rule=4, stereo=True, population=120, field=(640, 480),
                              obstacles=True, obstacle1=(100, 100)),
    # The program runs it on one thread and the simulation on three: the bits do not depend on them.
    "textbook model": dict(seed=2, model="vicsek", population=4000, field=(632, 632), radius=20,
                           agent_speed=0.5, variation=2500, threads=3),
}


@pytest.mark.parametrize("settings", CASES.values(), ids=CASES.keys())
def test_same_run_as_the_headless_runner(program, tmp_path, settings):
    options = {k: v for k, v in settings.items() if k != "threads"}
    ran = run_program(program, ["--headless", f"--steps={STEPS}", *command_line(options), "--threads=1",
                                "--save-agents", str(tmp_path / "agents.txt"),
                                "--picture", str(tmp_path / "picture.png"),
                                "--save-scene", str(tmp_path / "scene.toml"),
                                "--metrics", str(tmp_path / "metrics.csv"),
                                "--trajectories", str(tmp_path / "tracks.nc"), "--measure-every", "0"])
    assert ran.returncode == 0, ran.stderr

    sim = flockwork.Simulation(**settings)
    sim.step(STEPS // 2)
    sim.step(STEPS - STEPS // 2)
    assert sim.iteration == STEPS
    sim.save_agents(str(tmp_path / "py-agents.txt"))
    sim.save_picture(str(tmp_path / "py-picture.png"))
    sim.save_scene(str(tmp_path / "py-scene.toml"))
    for name in ("agents.txt", "picture.png", "scene.toml"):
        assert (tmp_path / f"py-{name}").read_bytes() == (tmp_path / name).read_bytes(), name

    picture = numpy.asarray(Image.open(tmp_path / "picture.png").convert("RGB"))
    assert numpy.array_equal(sim.picture(), picture)

    with open(tmp_path / "metrics.csv", newline="") as file:
        row = list(csv.DictReader(file))[-1]
    measures = sim.measures()
    assert int(row["iteration"]) == STEPS
    for name, value in measures.items():
        assert value == (None if row[name] == "" else float(row[name])), name

    with netCDF4.Dataset(tmp_path / "tracks.nc") as tracks:
        last = {name: tracks[name][-1, :].filled(numpy.nan) for name in ("x", "y", "z", "dx", "dy")}
    positions, velocities = sim.positions, sim.velocities
    assert numpy.array_equal(positions, numpy.stack([last["x"], last["y"], last["z"]], axis=1))
    assert numpy.array_equal(velocities[:, :2], numpy.stack([last["dx"], last["dy"]], axis=1))


def test_no_pictures_same_flock(tmp_path):
    """A simulation that draws nothing moves its flock exactly as one that draws."""
    settings = CASES["rule 7, wrapping space, trails"]
    drawn, undrawn = flockwork.Simulation(**settings), flockwork.Simulation(pictures=False, **settings)
    drawn.step(60)
    undrawn.step(60)
    assert numpy.array_equal(drawn.positions, undrawn.positions)
    assert drawn.measures() == undrawn.measures()
    with pytest.raises(ValueError, match="pictures=False"):
        undrawn.picture()
