import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def program():
    """The real program, which the simulations are compared with."""
    path = os.environ.get("FLOCKWORK_PROGRAM", str(ROOT / "build" / "flockwork"))
    assert os.access(path, os.X_OK), f"no program at {path}"
    return path


def command_line(settings):
    """Simulation keywords as the program's options."""
    args = []
    for key, value in settings.items():
        name = "--" + key.replace("_", "-")
        if isinstance(value, bool):
            value = "true" if value else "false"
        elif isinstance(value, tuple):
            value = ("x" if key == "field" else ",").join(map(str, value))
        args.append(f"{name}={value}")
    return args


def run_program(program, args, **kwargs):
    return subprocess.run([program, *args], capture_output=True, text=True, timeout=120, **kwargs)
