#!/usr/bin/env python3
"""Instructions one method call costs as the number of objects called in turn grows.

bench/calls/methods.kaz and methods.py make N objects of one prototype (class) and call a
method of each in turn, C calls in all (N and C their arguments). Each runs under valgrind's
callgrind at two numbers of calls: the difference of the counts over the difference of the
calls is what one call costs, start-up and the objects' making taken off. In Kaz each object
carries its own copies of the prototype's methods, so what a call costs should not depend on N.
"""
import argparse
import os
import shutil
import sys

from make import per_unit
from run import real_interpreter

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(HERE, "calls")


def per_call(command, objects, small, large, timeout):
    return per_unit(command + [str(objects)], small, large, timeout)


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--kaz", default=os.path.join(HERE, "..", "build", "kaz"))
    ap.add_argument("--python",
                    default="/usr/bin/python3" if os.path.exists("/usr/bin/python3") else "python3")
    ap.add_argument("--objects", default="8,128,512", help="numbers of objects (default 8,128,512)")
    ap.add_argument("--calls", default="102400,204800",
                    help="the two numbers of calls (default 102400,204800)")
    ap.add_argument("--timeout", type=float, default=600)
    args = ap.parse_args()
    if not shutil.which("valgrind"):
        print("valgrind not found.", file=sys.stderr)
        return 1
    small, large = (int(s) for s in args.calls.split(","))
    python = real_interpreter(args.python)
    base = os.path.join(PROGRAMS, "methods")
    print(f"{'objects':<10}{'kaz':>10}{'python':>10}{'kaz/py':>8}   (instructions a call)")
    for n in (int(s) for s in args.objects.split(",")):
        kaz = per_call([args.kaz, base + ".kaz"], n, small, large, args.timeout)
        py = per_call([python, base + ".py"], n, small, large, args.timeout) if python else None
        ratio = "-" if kaz is None or not py else f"{kaz / py:.2f}"
        fmt = lambda v: "-" if v is None else f"{v:,.0f}"
        print(f"{n:<10}{fmt(kaz):>10}{fmt(py):>10}{ratio:>8}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
