"""flockwork's flocking simulation in Python: Simulation steps a flock as
`flockwork --headless` does, to the bit; experiment() runs an experiment file
and reads its tables back.

    import flockwork
    sim = flockwork.Simulation(seed=1, population=1000, variation=200)
    sim.step(100)
    sim.measures()["polarisation"]
"""

import os
import signal
import subprocess
import sys

from ._flockwork import Simulation

__all__ = ["Simulation", "experiment"]


def experiment(path, out, jobs=None):
    """Runs the experiment file at `path` into the folder `out`, as
    `flockwork --experiment PATH --out OUT --jobs JOBS` does (one worker a core
    without jobs), and returns its two tables as pandas DataFrames:
    (table, summary), from OUT/table.csv and OUT/summary.csv.

    Runs done already in `out` are not run again. The runs go on in a process
    of their own; a KeyboardInterrupt stops them, and what they were running
    leaves no file. A failure raises RuntimeError with the program's messages.
    """
    import pandas

    command = [sys.executable, "-m", "flockwork", "--experiment", os.fspath(path), "--out", os.fspath(out)]
    if jobs is not None:
        command += ["--jobs", str(int(jobs))]
    # The experiment catches the stop signals itself; a notebook's interrupt reaches this
    # process alone, so it is handed on.
    with subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True) as process:
        try:
            output, errors = process.communicate()
        except KeyboardInterrupt:
            process.send_signal(signal.SIGINT)
            process.communicate()
            raise
    if process.returncode != 0:
        raise RuntimeError(f"the experiment failed (exit status {process.returncode}):\n{errors.strip()}")
    return (pandas.read_csv(os.path.join(out, "table.csv")),
            pandas.read_csv(os.path.join(out, "summary.csv")))
