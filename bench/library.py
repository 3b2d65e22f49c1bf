#!/usr/bin/env python3
"""Times library-level work in Kaz beside Python 3 doing the same work, and prints the ratios.

Each benchmark is a pair of programs in bench/library/: NAME.kaz and NAME.py. Each prints a line
"op-time: SECONDS", the time of the measured operation alone (the data is made before the clock
starts), then its results, which must be the same in both languages. The runs are interleaved
(Kaz, Python, Kaz, Python...) and the median of each side counts.

--check runs every program once at a small size (KAZ_BENCH_SCALE) and only compares the
outputs: the test suite runs it so that the programs keep doing the same work.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

import data

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(HERE, "library")


def names():
    return sorted(f[:-4] for f in os.listdir(PROGRAMS) if f.endswith(".kaz"))


def run(command, env, timeout):
    """Runs a program; answers (op seconds, result lines) or raises with its error output."""
    r = subprocess.run(command, capture_output=True, text=True, env=env, timeout=timeout)
    if r.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed ({r.returncode}):\n{r.stdout}{r.stderr}")
    seconds = None
    lines = []
    for line in r.stdout.splitlines():
        if line.startswith("op-time:"):
            seconds = float(line.split()[1])
        else:
            lines.append(line.rstrip())
    if seconds is None:
        raise RuntimeError(f"{' '.join(command)} printed no op-time line:\n{r.stdout}")
    return seconds, lines


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--kaz", default="build/kaz")
    p.add_argument("--python", default="/usr/bin/python3" if os.path.exists("/usr/bin/python3") else "python3")
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--timeout", type=float, default=300)
    p.add_argument("--data", default=None, help="folder of the data files")
    p.add_argument("--check", action="store_true", help="small sizes, outputs compared only")
    p.add_argument("benchmarks", nargs="*")
    a = p.parse_args()

    env = dict(os.environ)
    scratch = None
    if a.check:
        env["KAZ_BENCH_SCALE"] = "0.01"
        scratch = tempfile.TemporaryDirectory()
        folder = scratch.name
        data.ensure(folder, size=200_000)
    else:
        folder = os.path.abspath(a.data or os.path.join(HERE, "..", "build", "bench-data"))
        data.ensure(folder)
    env["KAZ_BENCH_DATA"] = folder

    failed = 0
    runs = 1 if a.check else a.runs
    if not a.check:
        print(f"{'benchmark':<16}{'kaz s':>10}{'python s':>10}{'kaz/py':>8}")
    for name in a.benchmarks or names():
        kaz = [os.path.abspath(a.kaz), os.path.join(PROGRAMS, name + ".kaz")]
        py = [a.python, os.path.join(PROGRAMS, name + ".py")]
        kt, pt = [], []
        try:
            for _ in range(runs):
                s, kout = run(kaz, env, a.timeout)
                kt.append(s)
                s, pout = run(py, env, a.timeout)
                pt.append(s)
        except (RuntimeError, subprocess.TimeoutExpired) as e:
            print(f"{name}: {e}", file=sys.stderr)
            failed += 1
            continue
        if kout != pout:
            print(f"{name}: outputs differ\n  kaz:    {kout}\n  python: {pout}", file=sys.stderr)
            failed += 1
            continue
        if a.check:
            print(f"{name}: same output")
        else:
            k, q = statistics.median(kt), statistics.median(pt)
            print(f"{name:<16}{k:>10.3f}{q:>10.3f}{k / q if q else float('inf'):>8.2f}")
    if scratch:
        scratch.cleanup()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
