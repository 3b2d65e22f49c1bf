"""The runner's verdicts, with a stand-in for kaz that picks its behaviour by the program's seed:
a program out of time on both sides is listed apart and kept, and fails nothing; a difference
fails the run."""
import os
import re
import subprocess
import sys
import tempfile

RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "run.py")
SEED = 5000

# Seed SEED sleeps on both sides; seed SEED + 1 prints its side's name when DIFFER is set.
STAND_IN = f"""#!{sys.executable}
import os, re, sys, time
seed = int(re.search(r"p(\\d+)\\.kaz$", sys.argv[1]).group(1))
if seed == {SEED}:
    time.sleep(60)
print(os.environ["SIDE"] if seed == {SEED} + 1 and os.environ.get("DIFFER") else "same")
"""


def run_runner(kaz, out, seconds, differ):
    env = dict(os.environ, DIFFER="1" if differ else "")
    return subprocess.run(
        [sys.executable, RUNNER, "--kaz", kaz, "--env-a", "SIDE=a", "--env-b", "SIDE=b",
         "--seed", str(SEED), "--seconds", str(seconds), "--timeout", "1", "--out", out],
        capture_output=True, text=True, env=env, timeout=120)


def kept(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def main():
    failures = []
    with tempfile.TemporaryDirectory() as d:
        kaz = os.path.join(d, "kaz")
        with open(kaz, "w") as f:
            f.write(STAND_IN)
        os.chmod(kaz, 0o755)

        # Only the hang runs (it takes the whole time): not passed, not failed, exit 0.
        out = os.path.join(d, "hang")
        r = run_runner(kaz, out, 0.5, False)
        lines = r.stdout.splitlines()
        if r.returncode != 0:
            failures.append(f"a hang alone: exit {r.returncode}\n{r.stdout}{r.stderr}")
        if lines[-1:] != ["0 passed, 0 failed, 1 timed out on both sides"]:
            failures.append(f"a hang alone: closing line {lines[-1:]}")
        if not any(l.endswith(f"seeds {SEED}") for l in lines):
            failures.append(f"a hang alone: its seed is not listed\n{r.stdout}")
        if kept(out) != [f"timeout-{SEED}.kaz"]:
            failures.append(f"a hang alone: kept {kept(out)}")

        # The hang, then a difference and agreements: the difference fails the run. (The hang
        # takes its two sides' second each: the budget leaves room for agreements on a loaded
        # machine, where each run of the stand-in may take a second.)
        out = os.path.join(d, "differ")
        r = run_runner(kaz, out, 10, True)
        last = r.stdout.splitlines()[-1:]
        if r.returncode != 1:
            failures.append(f"a difference: exit {r.returncode}\n{r.stdout}{r.stderr}")
        if not (last and re.fullmatch(r"[1-9]\d* passed, 1 failed, 1 timed out on both sides",
                                      last[0])):
            failures.append(f"a difference: closing line {last}")
        if f"seed {SEED + 1}: output differs" not in r.stdout:
            failures.append(f"a difference: not reported\n{r.stdout}")
        if kept(out) != [f"diff-{SEED + 1}.kaz", f"timeout-{SEED}.kaz"]:
            failures.append(f"a difference: kept {kept(out)}")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
