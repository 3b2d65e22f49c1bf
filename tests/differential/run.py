#!/usr/bin/env python3
"""Runs generated programs (gen.py) under two kaz executables, or one executable under two
environments, and compares what each printed, its exit code and, where both write it, the
observation log (KAZ_EVAL_LOG). A difference is saved as a file to reproduce it.

A program that runs out of time on both sides neither agrees nor differs: a hang both share is
listed apart with its seed and saved too, to be read, but does not fail the run.

Usage:
  run.py --kaz A --oracle B [--seconds N] [--seed S] [--out DIR] [--timeout T]
  run.py --kaz A --env-a K=V --env-b K=V ... (one executable, two environments)

Prints one line per difference and per program out of time on both sides, then the seeds of
the latter and a closing line "N passed, M failed, K timed out on both sides". The exit status
is 1 when a program differs, else 0.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen  # noqa: E402


def run(kaz, path, env, log, timeout):
    e = dict(os.environ, **env)
    if log:
        e["KAZ_EVAL_LOG"] = log
    try:
        r = subprocess.run([kaz, path], capture_output=True, timeout=timeout, env=e,
                           stdin=subprocess.DEVNULL)
        out = (r.returncode, r.stdout, r.stderr)
    except subprocess.TimeoutExpired:
        out = ("timeout", b"", b"")
    text = None
    if log and os.path.exists(log):
        if out[0] != "timeout":  # a log cut at any point is not compared
            with open(log, "rb") as f:
                text = f.read()
        os.unlink(log)
    return out, text


def parse_env(pairs):
    env = {}
    for p in pairs or []:
        k, _, v = p.partition("=")
        env[k] = v
    return env


def start_up_noise(args, b_kaz, env_a, env_b, d):
    """The log lines at which the two sides differ on an empty program: two builds start up
    with their own build information (date, commit) on the stack, which no program changes."""
    path = os.path.join(d, "empty.kaz")
    with open(path, "w") as f:
        f.write("Kaz []\n")
    _, la = run(args.kaz, path, env_a, os.path.join(d, "a.log"), args.timeout)
    _, lb = run(b_kaz, path, env_b, os.path.join(d, "b.log"), args.timeout)
    a, b = (la or b"").splitlines(), (lb or b"").splitlines()
    return {i for i in range(min(len(a), len(b))) if a[i] != b[i]}


def without(log, lines, collections):
    """The log less the given lines and, with `collections` false, its collection lines: two
    builds, or two tiers, keep different garbage through their native stacks' conservative
    scan, so the next collection comes at another moment."""
    return [l for i, l in enumerate(log.splitlines())
            if i not in lines and (collections or not l.startswith(b"g"))]


def save(folder, name, program):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(program)
    return path


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kaz", required=True)
    ap.add_argument("--oracle")
    ap.add_argument("--env-a", action="append")
    ap.add_argument("--env-b", action="append")
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--seed", type=int, default=int(time.time()))
    ap.add_argument("--out", default="differences",
                    help="where differing programs and programs out of time on both sides go")
    ap.add_argument("--timeout", type=float, default=30,
                    help="seconds a program may run (a side alone out of time gets five times "
                         "more)")
    ap.add_argument("--log", action="store_true", help="compare observation logs too")
    ap.add_argument("--collections", action="store_true",
                    help="compare the logs' collection lines even between two builds or tiers "
                         "(sound where collections come by allocation count: KAZ_GC_TORTURE)")
    args = ap.parse_args()
    b_kaz = args.oracle or args.kaz
    env_a, env_b = parse_env(args.env_a), parse_env(args.env_b)
    deadline = time.time() + args.seconds
    passed = failed = 0
    hangs = []  # seeds of the programs out of time on both sides
    seed = args.seed
    with tempfile.TemporaryDirectory() as d:
        noise = start_up_noise(args, b_kaz, env_a, env_b, d) if args.log else set()
        # Collections are compared only where both sides run the same C++ code: another build,
        # or another tier, keeps other garbage through the conservative scan.
        same_code = args.collections or (b_kaz == args.kaz and env_a == env_b)
        while time.time() < deadline:
            program = gen.Gen(seed).program()
            path = os.path.join(d, f"p{seed}.kaz")
            with open(path, "w") as f:
                f.write(program)
            la = os.path.join(d, "a.log") if args.log else None
            lb = os.path.join(d, "b.log") if args.log else None
            a, log_a = run(args.kaz, path, env_a, la, args.timeout)
            b, log_b = run(b_kaz, path, env_b, lb, args.timeout)
            # One side out of time on a loaded machine: that side runs again with more.
            if a[0] == "timeout" and b[0] != "timeout":
                a, log_a = run(args.kaz, path, env_a, la, 5 * args.timeout)
            elif b[0] == "timeout" and a[0] != "timeout":
                b, log_b = run(b_kaz, path, env_b, lb, 5 * args.timeout)
            if a[0] == "timeout" and b[0] == "timeout":
                hangs.append(seed)
                keep = save(args.out, f"timeout-{seed}.kaz", program)
                print(f"seed {seed}: timed out on both sides, saved as {keep}")
            elif a == b and (log_a is None or log_b is None or
                             without(log_a, noise, same_code) == without(log_b, noise, same_code)):
                passed += 1
            else:
                failed += 1
                keep = save(args.out, f"diff-{seed}.kaz", program)
                if "timeout" in (a[0], b[0]):
                    what = "out of time on one side only"
                else:
                    what = "output differs" if a != b else "observation log differs"
                print(f"seed {seed}: {what}, saved as {keep}")
            os.unlink(path)
            seed += 1
    if hangs:
        print("timed out on both sides (a hang both share, to be read): seeds "
              + ", ".join(str(s) for s in hangs))
    print(f"{passed} passed, {failed} failed, {len(hangs)} timed out on both sides")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
