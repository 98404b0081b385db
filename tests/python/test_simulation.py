"""Making a simulation, its arrays, changing its settings between steps, and stopping it."""

import math
import os
import signal
import threading

import numpy
import pytest

import flockwork
from conftest import command_line, run_program

# Each refused as the command line refuses it, by the same message.
REFUSED = [
    dict(rule=22),
    dict(population=2),
    dict(population=1_000_001),
    dict(radius=0),
    dict(variation=7000),
    dict(agent_speed=-1.0),
    dict(model="boids"),
    dict(field=(10, 10)),
    dict(pen_width=5),
    dict(musicians=(0, 400)),
    dict(stereo=True, flat=True),
    dict(colour_mode=5, stereo=True),
    dict(model="vicsek", space=0),
    dict(measure_radius=300, field=(640, 480)),
    dict(radius="far"),
]


@pytest.mark.parametrize("settings", REFUSED, ids=lambda s: ",".join(s))
def test_refused_as_on_the_command_line(program, settings):
    ran = run_program(program, ["--headless", "--steps=0", *command_line(settings)])
    assert ran.returncode == 2
    told = ran.stderr.splitlines()[0].removeprefix("flockwork: --")
    key, what = told.split(" ", 1)
    with pytest.raises(ValueError) as refused:
        flockwork.Simulation(**settings)
    assert str(refused.value) == key.replace("-", "_") + " " + what


def test_refusals_of_keywords_and_types():
    with pytest.raises(TypeError, match="unexpected keyword argument 'radios'"):
        flockwork.Simulation(radios=100)
    with pytest.raises(TypeError, match="radius takes"):
        flockwork.Simulation(radius=object())
    with pytest.raises(ValueError, match="field must be at most 8192x8192 .*pictures=False"):
        flockwork.Simulation(field=(10000, 100))
    big = flockwork.Simulation(field=(10000, 100), pictures=False, population=50)
    big.step(2)
    assert big.iteration == 2


def test_every_setting_is_a_keyword(tmp_path):
    """Each setting, given away from its starting value as Python writes it, reaches the panel."""
    panel = dict(rule=5, space=2, population=50, speed=40, radius=150, independence=500, variation=100,
                 model="flockwork", agent_speed=1.5, noise="vectorial", shape=1, size=12, colour_mode=3,
                 stereo=False, spectrum=2, colour_range=600, outline=1, pen_width=2, trails=True,
                 stereo_depth=50, stereo_right_colour=60, measure_radius=100, render_interval=10,
                 clear_interval=15, obstacles=True, obstacle1=(10, 20), obstacle2=None, obstacle3=(300, 40),
                 players=1, keys=7, notes_per_second=3, instrument1="Mbox", instrument2="Breath",
                 musicians=(3, 4), music=False, auto_run=False)
    sim = flockwork.Simulation(seed=4, field=(400, 300), flat=True, **panel)
    sim.save_scene(str(tmp_path / "scene.toml"))
    saved = dict(line.split(" = ", 1) for line in (tmp_path / "scene.toml").read_text().splitlines()
                 if not line.startswith("#"))
    assert saved.keys() == {key.replace("_", "-") for key in panel}
    for key, value in panel.items():
        if isinstance(value, bool):
            value = str(value).lower()
        elif isinstance(value, str):
            value = f'"{value}"'
        elif isinstance(value, tuple):
            value = '"{},{}"'.format(*value)
        elif value is None:
            value = '"hidden"'
        assert saved[key.replace("_", "-")] == str(value), key
    sim.step(3)
    assert sim.picture().shape == (300, 400, 3)
    assert (sim.positions[:, 2] == 0).all()
    assert sim.seed == 4


def test_arrays_are_copies_in_pixels():
    sim = flockwork.Simulation(seed=2, model="vicsek", population=500, field=(300, 200), radius=20,
                               agent_speed=0.5, variation=500)
    sim.step(3)
    positions, velocities = sim.positions, sim.velocities
    assert positions.shape == velocities.shape == (500, 3)
    assert positions.dtype == velocities.dtype == numpy.float64
    assert ((positions[:, 0] >= 0) & (positions[:, 0] < 300)).all()
    assert ((positions[:, 1] >= 0) & (positions[:, 1] < 200)).all()
    # Every agent moves the one speed, 0.5 px a step.
    assert numpy.allclose(numpy.hypot(velocities[:, 0], velocities[:, 1]), 0.5)
    before = sim.positions
    sim.step(1)
    moved = sim.positions - before
    inside = (numpy.abs(moved) < 1).all(axis=1)  # those that did not cross an edge of the torus
    assert inside.sum() > 400
    assert numpy.allclose(moved[inside], sim.velocities[inside])

    positions[:] = 0
    velocities[:] = math.nan
    assert not numpy.array_equal(sim.positions[:1], positions[:1])
    assert not numpy.isnan(sim.velocities).any()

    picture = sim.picture()
    assert picture.shape == (200, 300, 3) and picture.dtype == numpy.uint8
    picture[:] = 255
    assert (sim.picture() != 255).any()


def test_set_is_the_panels_control(tmp_path):
    # Set before the first step, as the command line sets it.
    changed, made = flockwork.Simulation(seed=6, field=(640, 480)), flockwork.Simulation(seed=6, field=(640, 480),
                                                                                         radius=120)
    changed.set(radius=120)
    changed.step(40)
    made.step(40)
    assert numpy.array_equal(changed.positions, made.positions)

    # Between steps it changes the run from then on.
    plain, turned = flockwork.Simulation(seed=6, field=(640, 480)), flockwork.Simulation(seed=6, field=(640, 480))
    for sim in (plain, turned):
        sim.step(20)
    turned.set(radius=40)
    for sim in (plain, turned):
        sim.step(20)
    assert not numpy.array_equal(plain.positions, turned.positions)
    assert turned.iteration == 40

    # A rule brings its presets, as a click on it does.
    turned.set(rule=18)
    turned.save_scene(str(tmp_path / "orbit.toml"))
    scene = (tmp_path / "orbit.toml").read_text()
    for line in ("rule = 18", "radius = 40", "size = 1", "trails = true", "shape = 3"):
        assert line in scene.splitlines()


def test_set_refusals_change_nothing(tmp_path):
    sim = flockwork.Simulation(seed=1, flat=True, field=(640, 480))
    sim.save_scene(str(tmp_path / "before.toml"))
    for wrong, message in [
        (dict(radius=120, population=2), "population must be from 3 to 1000000, not 2"),
        (dict(radius="far"), "radius needs a whole number, not 'far'"),
        (dict(stereo=True), "flat cannot be true with stereo"),
        (dict(field=(100, 100)), "field is set when the simulation is made"),
        (dict(seed=3), "seed is set when the simulation is made"),
    ]:
        with pytest.raises(ValueError, match=message):
            sim.set(**wrong)
    sim.save_scene(str(tmp_path / "after.toml"))
    assert (tmp_path / "before.toml").read_text() == (tmp_path / "after.toml").read_text()
    with pytest.raises(TypeError, match="unexpected keyword argument 'radios'"):
        sim.set(radios=1)

    # Stereo and the colour modes are one control: a new colour mode ends stereo.
    stereo = flockwork.Simulation(seed=1, stereo=True)
    stereo.set(colour_mode=5)
    stereo.save_scene(str(tmp_path / "colour.toml"))
    assert "stereo = false" in (tmp_path / "colour.toml").read_text().splitlines()


def test_from_scene(tmp_path):
    sim = flockwork.Simulation(seed=1, rule=5, radius=90, population=200)
    sim.save_scene(str(tmp_path / "s.toml"))
    again = flockwork.Simulation.from_scene(str(tmp_path / "s.toml"), seed=1, radius=60)
    again.save_scene(str(tmp_path / "t.toml"))
    lines = (tmp_path / "t.toml").read_text().splitlines()
    assert "rule = 5" in lines and "population = 200" in lines and "radius = 60" in lines
    (tmp_path / "bad.toml").write_text("radius = 900\n")
    with pytest.raises(ValueError, match="bad.toml:1: radius: must be"):
        flockwork.Simulation.from_scene(str(tmp_path / "bad.toml"))


def test_files_that_cannot_be_written(tmp_path):
    sim = flockwork.Simulation(seed=1)
    for save in (sim.save_picture, sim.save_agents, sim.save_scene):
        with pytest.raises(OSError, match="Cannot"):
            save(str(tmp_path / "no folder" / "x.png"))
    with pytest.raises(ValueError, match="ending in .png or .bmp"):
        sim.save_picture(str(tmp_path / "x.jpg"))
    with pytest.raises(RuntimeError, match="Cannot open file"):
        flockwork.Simulation(open_agents=str(tmp_path / "missing.txt"))


def test_closed():
    sim = flockwork.Simulation(seed=1)
    sim.close()
    with pytest.raises(RuntimeError, match="closed"):
        sim.step(1)
    sim.close()


def test_interrupt_stops_between_steps():
    settings = dict(seed=3, population=2000, field=(1000, 800), flat=True)
    sim = flockwork.Simulation(**settings)
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        sim.step(10**7)
    timer.join()
    done = sim.iteration
    assert 0 < done < 10**7
    # The steps before the stop are whole: the same flock as one run that many steps.
    again = flockwork.Simulation(**settings)
    again.step(done)
    assert numpy.array_equal(sim.positions, again.positions)
    sim.step(1)
    assert sim.iteration == done + 1


def test_step_lets_other_threads_run():
    sim = flockwork.Simulation(seed=1, population=3000, field=(1000, 800))
    counted = []
    stop = threading.Event()

    def count():
        while not stop.is_set():
            counted.append(1)

    counter = threading.Thread(target=count)
    counter.start()
    try:
        before = len(counted)
        sim.step(30)
        during = len(counted) - before
    finally:
        stop.set()
        counter.join()
    assert during > 1000


def test_steps_only_on_qt_thread():
    sim = flockwork.Simulation(seed=1)
    refused = []

    def step():
        try:
            sim.step(1)
        except RuntimeError as error:
            refused.append(str(error))

    worker = threading.Thread(target=step)
    worker.start()
    worker.join()
    assert refused and "thread" in refused[0]
    assert sim.iteration == 0
