#!/usr/bin/env python3
"""Instructions one object's making costs in Kaz, beside Python making the like instance.

Each benchmark is a pair of programs in bench/make/, NAME.kaz and NAME.py, which make N
objects from one prototype (N their argument) and drop them. Each runs under valgrind's
callgrind at two sizes: the difference of the counts over the difference of the sizes is what
one object costs, with start-up and set-up taken off and the collections' share included.
"""
import argparse
import os
import shutil
import sys

from run import COLLECTED, real_interpreter, run_once

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(HERE, "make")


def count(command, timeout):
    """Instructions command executes under callgrind, or None when it fails."""
    done = run_once(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + command,
                    timeout)
    m = COLLECTED.search(done[1]) if done else None
    return int(m.group(1)) if m else None


def per_unit(command, small, large, timeout):
    """What one more unit of work costs: the counts at two sizes, given as the last argument."""
    a = count(command + [str(small)], timeout)
    b = count(command + [str(large)], timeout)
    return None if a is None or b is None else (b - a) / (large - small)


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--kaz", default=os.path.join(HERE, "..", "build", "kaz"))
    ap.add_argument("--python",
                    default="/usr/bin/python3" if os.path.exists("/usr/bin/python3") else "python3")
    ap.add_argument("--sizes", default="50000,100000",
                    help="the two numbers of objects made (default 50000,100000)")
    ap.add_argument("--timeout", type=float, default=600)
    ap.add_argument("names", nargs="*", help="benchmarks to run (default: all)")
    args = ap.parse_args()
    if not shutil.which("valgrind"):
        print("valgrind not found.", file=sys.stderr)
        return 1
    small, large = (int(s) for s in args.sizes.split(","))
    python = real_interpreter(args.python)
    names = args.names or sorted(f[:-4] for f in os.listdir(PROGRAMS) if f.endswith(".kaz"))
    print(f"{'benchmark':<12}{'kaz':>10}{'python':>10}{'kaz/py':>8}   (instructions an object)")
    for name in names:
        base = os.path.join(PROGRAMS, name)
        kaz = per_unit([args.kaz, base + ".kaz"], small, large, args.timeout)
        py = None
        if python and os.path.exists(base + ".py"):
            py = per_unit([python, base + ".py"], small, large, args.timeout)
        ratio = "-" if kaz is None or not py else f"{kaz / py:.2f}"
        fmt = lambda v: "-" if v is None else f"{v:,.0f}"
        print(f"{name:<12}{fmt(kaz):>10}{fmt(py):>10}{ratio:>8}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
