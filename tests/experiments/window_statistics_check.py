#!/usr/bin/python3
"""Recomputes an experiment's windows.csv and summary.csv from its table.csv alone, written
apart from the program's own code, and says which fields differ: status 0 when every one
agrees.

    window_statistics_check.py DIR
"""
import csv
import math
import sys

import numpy as np

MEASURES = ["polarisation", "milling", "mean_speed", "mean_nearest_distance", "groups", "spread"]
SETTLING_ERRORS = 3.0
SOKAL_C = 5.0


def read(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    return rows[0], rows[1:]


def tau_int(x):
    """Sokal's automatically windowed integrated autocorrelation time, in rows, and whether
    the window M >= c tau(M) was found within half the series."""
    n = len(x)
    if n < 4:
        return None
    d = x - x.mean()
    c0 = d @ d / n
    if c0 <= 0:
        return None
    lags = np.arange(1, n // 2 + 1)
    rho = np.array([d[: n - t] @ d[t:] / (n - t) / c0 for t in lags])
    taus = 0.5 + np.cumsum(rho)
    found = np.nonzero(lags >= SOKAL_C * taus)[0]
    return (taus[found[0]], True) if len(found) else (taus[-1], False)


def settled(x, tau):
    n = len(x)
    if n < 4:
        return None
    if tau is not None and not tau[1]:
        return False
    t = max(tau[0] if tau is not None else 0.5, 0.5)
    a, b = x[: n // 2], x[n // 2 :]
    error = math.sqrt(2 * t * (a.var(ddof=1) / len(a) + b.var(ddof=1) / len(b)))
    return bool(abs(b.mean() - a.mean()) <= SETTLING_ERRORS * error)


def mean_se(values):
    v = np.array(values, dtype=float)
    if len(v) == 0:
        return None, None
    return v.mean(), (v.std(ddof=1) / math.sqrt(len(v)) if len(v) > 1 else None)


def binder(phi2, phi4):
    return None if phi2 == 0 else 1 - phi4 / (3 * phi2**2)


def jackknife(phi2, phi4):
    n = len(phi2)
    if n < 2:
        return None
    out = [binder(np.delete(phi2, i).mean(), np.delete(phi4, i).mean()) for i in range(n)]
    if any(u is None for u in out):
        return None
    out = np.array(out)
    return math.sqrt((n - 1) / n * ((out - out.mean()) ** 2).sum())


def compare(faults, where, given, want):
    if want is None or given == "":
        if not (want is None and given == ""):
            faults.append(f"{where} is {given!r}, expected {want!r}")
    elif isinstance(want, bool):
        if given != ("true" if want else "false"):
            faults.append(f"{where} is {given!r}, expected {want!r}")
    # Not tighter: in a flock that hardly fluctuates the deviations from the mean are a
    # millionth of the values, so that the last bit of the mean, summed in another order
    # here, moves the autocorrelation time in its tenth digit.
    elif abs(float(given) - want) > 1e-9 * (1 + abs(want)):
        faults.append(f"{where} is {given}, expected {want!r}")


def main(folder):
    table_header, table = read(folder + "/table.csv")
    summary_header, summary = read(folder + "/summary.csv")
    windows_header, windows = read(folder + "/windows.csv")
    settings = summary_header[: summary_header.index("runs")]
    col = {name: i for i, name in enumerate(table_header)}

    runs = {}
    for row in table:
        runs.setdefault(int(row[col["run"]]), []).append(row)
    points = {}
    for number in sorted(runs):
        rows = runs[number]
        first = rows[0]
        steps, window = int(first[col["steps"]]), first[col["summary"]]
        if window == "end":
            taken = rows[-1:]
        else:
            last = int(window.split()[1])
            taken = [r for r in rows if int(r[col["iteration"]]) > steps - last]
        values = {m: np.array([float(r[col[m]]) for r in taken if r[col[m]] != ""]) for m in MEASURES}
        phi = values["polarisation"]
        iterations = [int(r[col["iteration"]]) for r in taken]
        spacing = (iterations[-1] - iterations[0]) / (len(iterations) - 1) if len(iterations) > 1 else 0
        tau = tau_int(phi)
        run = {
            "rows": len(taken),
            "measures": {m: (values[m].mean() if len(values[m]) else None) for m in MEASURES},
            "phi2": (phi**2).mean(),
            "phi4": (phi**4).mean(),
            "chi": int(first[col["population"]]) * phi.var() if len(phi) > 1 else None,
            "tau": tau[0] * spacing if tau else None,
            "samples": len(phi) / (2 * max(tau[0], 0.5)) if tau else None,
            "settled": settled(phi, tau),
        }
        points.setdefault(tuple(first[col[s]] for s in settings), []).append(run)
        runs[number] = run

    faults = []
    if len(windows) != len(runs):
        faults.append(f"windows.csv has {len(windows)} runs, the table {len(runs)}")
    for row in windows:
        run = runs.get(int(row[0]))
        if run is None:
            faults.append(f"windows.csv: run {row[0]} is not in the table")
            continue
        want = dict(run["measures"], rows=run["rows"], polarisation_squared=run["phi2"],
                    polarisation_fourth=run["phi4"], polarisation_susceptibility=run["chi"],
                    polarisation_tau=run["tau"], polarisation_effective_samples=run["samples"],
                    settled=run["settled"])
        for name in windows_header[windows_header.index("rows") :]:
            if name not in want:
                faults.append(f"windows.csv: {name} is a column this check does not know")
            else:
                compare(faults, f"run {row[0]}: {name}", row[windows_header.index(name)], want[name])
    for row in summary:
        key = tuple(row[: len(settings)])
        group = points.get(key)
        if group is None:
            faults.append(f"{key}: no such point in the table")
            continue

        def present(getter):
            return [v for v in (getter(r) for r in group) if v is not None]

        expected = {"runs": len(group), "rows": sum(r["rows"] for r in group)}
        for m in MEASURES:
            expected[m + "_mean"], expected[m + "_se"] = mean_se(present(lambda r: r["measures"][m]))
        phi2, phi4 = np.array(present(lambda r: r["phi2"])), np.array(present(lambda r: r["phi4"]))
        expected["polarisation_squared_mean"], expected["polarisation_squared_se"] = mean_se(phi2)
        expected["polarisation_fourth_mean"], expected["polarisation_fourth_se"] = mean_se(phi4)
        expected["polarisation_susceptibility"], expected["polarisation_susceptibility_se"] = mean_se(
            present(lambda r: r["chi"])
        )
        expected["polarisation_binder"] = binder(phi2.mean(), phi4.mean())
        expected["polarisation_binder_se"] = jackknife(phi2, phi4)
        taus, samples = present(lambda r: r["tau"]), present(lambda r: r["samples"])
        expected["polarisation_tau_max"] = max(taus) if taus else None
        expected["polarisation_effective_samples_min"] = min(samples) if samples else None
        checked = present(lambda r: r["settled"])
        expected["unsettled_runs"] = sum(not s for s in checked) if checked else None

        for name in summary_header[len(settings) :]:
            if name not in expected:
                faults.append(f"{key}: {name} is a column this check does not know")
                continue
            compare(faults, f"{key}: {name}", row[summary_header.index(name)], expected.pop(name))
        for name in expected:
            faults.append(f"{key}: no column {name}")
    print("\n".join(faults) if faults else f"{len(windows)} runs and {len(summary)} points agree")
    return 1 if faults or not summary else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
