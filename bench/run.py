#!/usr/bin/env python3
"""Times each benchmark program in Kaz, Lua 5.4 and Python 3 and prints the ratios.

A benchmark is a name with up to three programs in bench/programs/: NAME.kaz, NAME.lua and
NAME.py, which do the same work and print the same result. The three run in turn, --runs rounds
of them, and the median CPU time (user and system) of each counts. The ratio columns give Kaz's
time divided by Lua's and by Python's (below 1: Kaz is faster).

With --callgrind each program runs once under valgrind's callgrind instead, and the columns give
millions of machine instructions executed: a count that does not change with the machine's load.

Each twin's output must be Kaz's: a program that prints something else did other work, so its
row is marked MISMATCH, the outputs are shown and the runner exits with status 1.
"""
import argparse
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import data

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(HERE, "programs")


def real_interpreter(command):
    """The interpreter that command runs, through version-manager shims and symbolic links.

    A shim is a script that picks an interpreter and executes it; timing it would add its own
    start-up, so the interpreter is asked for its own path.
    """
    path = shutil.which(command)
    if not path:
        return None
    path = os.path.realpath(path)
    with open(path, "rb") as f:
        script = f.read(2) == b"#!"
    if script:
        r = subprocess.run([path, "-c", "import sys; print(sys.executable)"],
                           capture_output=True, text=True)
        found = r.stdout.strip()
        if r.returncode != 0 or not found:
            return None
        path = os.path.realpath(found)
    return path


def versions(kaz, lua, python):
    """One line per language naming the interpreter that runs and its version."""
    lines = []
    with tempfile.NamedTemporaryFile("w", suffix=".kaz", delete=False) as f:
        f.write("Kaz []\nprint system/version\n")
    try:
        r = subprocess.run([kaz, f.name], capture_output=True, text=True)
        lines.append(f"kaz     {r.stdout.strip() or '?'}  ({os.path.realpath(kaz)})")
    finally:
        os.unlink(f.name)
    if lua:
        r = subprocess.run([lua, "-v"], capture_output=True, text=True)
        lines.append(f"lua     {(r.stdout or r.stderr).strip().split('  ')[0]}  ({lua})")
    if python:
        r = subprocess.run([python, "--version"], capture_output=True, text=True)
        lines.append(f"python  {(r.stdout or r.stderr).strip()}  ({python})")
    return lines


# The folder the programs run in, where the codec benchmarks find their data files (a Kaz script
# starts in its own folder, so it reads KAZ_BENCH_DATA).
DATA_DIR = None


def run_once(command, timeout):
    """Runs command; answers (stdout, stderr, CPU seconds), or None when it fails."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    try:
        r = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=timeout, cwd=DATA_DIR,
                           env=dict(os.environ, KAZ_BENCH_DATA=DATA_DIR or ""))
    except subprocess.TimeoutExpired:
        print(f"  {' '.join(command)}: timed out after {timeout} s", file=sys.stderr)
        return None
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    err = r.stderr.decode(errors="replace")
    if r.returncode != 0:
        print(f"  {' '.join(command)}: exit {r.returncode} {err.strip()}", file=sys.stderr)
        return None
    return r.stdout.decode(errors="replace"), err, cpu


COLLECTED = re.compile(r"Collected\s*:\s*(\d+)")


def instructions(command, timeout):
    """(millions of instructions command executes under callgrind, its output), or None."""
    done = run_once(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + command,
                    timeout)
    if done is None:
        return None
    m = COLLECTED.search(done[1])
    return (int(m.group(1)) / 1e6, done[0]) if m else None


def median_cpu(commands, runs, timeout):
    """Runs the commands in turn, `runs` rounds; answers (median CPU seconds, first output) for
    each, or None for one that failed."""
    times = [[] for _ in commands]
    outputs = [None for _ in commands]
    failed = [c is None for c in commands]
    for _ in range(runs):
        for i, command in enumerate(commands):
            if failed[i]:
                continue
            done = run_once(command, timeout)
            if done is None:
                failed[i] = True
                continue
            if outputs[i] is None:
                outputs[i] = done[0]
            times[i].append(done[2])
    return [None if failed[i] else (statistics.median(times[i]), outputs[i])
            for i in range(len(commands))]


def shown(output):
    """An output as one short line for a mismatch report."""
    text = output.strip().replace("\n", " | ")
    return text if len(text) <= 200 else text[:200] + "..."


def fmt_measure(t, callgrind):
    if t is None:
        return "-"
    return f"{t:.1f}" if callgrind else f"{t:.3f}"


def fmt_ratio(a, b):
    return "-" if a is None or b is None or b == 0 else f"{a / b:.2f}"


def geometric_mean(values):
    values = [v for v in values if v]
    if not values:
        return None
    product = 1.0
    for v in values:
        product *= v
    return product ** (1 / len(values))


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--kaz", default="build/kaz", help="the kaz executable")
    ap.add_argument("--lua", default="lua5.4", help="the Lua 5.4 interpreter")
    ap.add_argument("--python",
                    default="/usr/bin/python3" if os.path.exists("/usr/bin/python3") else "python3",
                    help="the Python 3 interpreter: the distribution's own where it has one "
                         "(shims are resolved to the real one)")
    ap.add_argument("--runs", type=int, default=5,
                    help="rounds of runs per benchmark (the median CPU time counts)")
    ap.add_argument("--timeout", type=float, default=300, help="seconds before a run is dropped")
    ap.add_argument("--callgrind", action="store_true",
                    help="count instructions under callgrind instead of timing")
    ap.add_argument("--data", default="build/bench-data",
                    help="folder of the codec benchmarks' data files (made when missing)")
    ap.add_argument("names", nargs="*", help="benchmarks to run (default: all)")
    args = ap.parse_args()
    args.kaz = os.path.abspath(args.kaz)

    names = sorted(f[:-4] for f in os.listdir(PROGRAMS) if f.endswith(".kaz"))
    if args.names:
        names = [n for n in names if n in args.names]
    if not names:
        print("No Kaz benchmark programs yet (bench/programs/*.kaz); nothing to time.")
        return 0
    if not os.access(args.kaz, os.X_OK):
        print(f"kaz executable not found: {args.kaz}", file=sys.stderr)
        return 1
    if args.callgrind and not shutil.which("valgrind"):
        print("valgrind not found; --callgrind needs it.", file=sys.stderr)
        return 1
    lua = shutil.which(args.lua)
    if not lua:
        print(f"{args.lua} not found; Lua columns stay empty.", file=sys.stderr)
    python = real_interpreter(args.python)
    if not python:
        print(f"{args.python} not found; Python columns stay empty.", file=sys.stderr)
    for line in versions(args.kaz, lua, python):
        print(line)
    global DATA_DIR
    data.ensure(args.data)
    DATA_DIR = os.path.abspath(args.data)

    unit = "M instr" if args.callgrind else "cpu s"
    print(f"{'benchmark':<16}{'kaz ' + unit:>12}{'lua ' + unit:>12}{'python ' + unit:>15}"
          f"{'kaz/lua':>9}{'kaz/py':>8}")
    mismatches = []
    lua_ratios, py_ratios = [], []
    for name in names:
        base = os.path.join(PROGRAMS, name)
        commands = [[args.kaz, base + ".kaz"],
                    [lua, base + ".lua"] if lua and os.path.exists(base + ".lua") else None,
                    [python, base + ".py"] if python and os.path.exists(base + ".py") else None]
        if args.callgrind:
            done = [instructions(c, args.timeout) if c else None for c in commands]
        else:
            done = median_cpu(commands, args.runs, args.timeout)
        k, lu, py = (d[0] if d else None for d in done)
        mark = ""
        if done[0]:
            for language, twin in (("lua", done[1]), ("python", done[2])):
                if twin and twin[1] != done[0][1]:
                    mark = "  MISMATCH"
                    mismatches.append(f"{name}: kaz printed {shown(done[0][1])!r}\n"
                                      f"{' ' * len(name)}  {language} printed {shown(twin[1])!r}")
        if not mark:
            if k and lu:
                lua_ratios.append(k / lu)
            if k and py:
                py_ratios.append(k / py)
        cg = args.callgrind
        print(f"{name:<16}{fmt_measure(k, cg):>12}{fmt_measure(lu, cg):>12}"
              f"{fmt_measure(py, cg):>15}{fmt_ratio(k, lu):>9}{fmt_ratio(k, py):>8}{mark}",
              flush=True)
    gl, gp = geometric_mean(lua_ratios), geometric_mean(py_ratios)
    if len(names) > 1 and (gl or gp):
        print(f"{'geometric mean':<55}{fmt_ratio(gl, 1):>9}{fmt_ratio(gp, 1):>8}")
    if not args.callgrind:
        print(f"(median of {args.runs} runs, CPU time: user and system)")
    if mismatches:
        print("\nOUTPUT MISMATCH: these programs did not print what the Kaz program printed, "
              "so their ratios do not compare the same work:", file=sys.stderr)
        for m in mismatches:
            print("  " + m, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
