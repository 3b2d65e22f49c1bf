"""The observation log (KAZ_EVAL_LOG): a line per native call, raise, collection and interrupt,
the same for two runs of one program, and one line a site with what the site changed."""
import os
import subprocess
import sys
import tempfile

KAZ = sys.argv[1]

PROGRAM = """Kaz []
f: func [n] [either n < 2 [n] [(f n - 1) + (f n - 2)]]
print f 10
g: func [b /local x] [x: try [do b] either error? x [x/id] [x]]
print g [1 / 0]
print g [append copy [] 1]
do [recycle none]
"""


def run(log, env_extra=None):
    env = dict(os.environ, KAZ_EVAL_LOG=log)
    env.update(env_extra or {})
    with tempfile.NamedTemporaryFile("w", suffix=".kaz", delete=False) as f:
        f.write(PROGRAM)
    try:
        r = subprocess.run([KAZ, f.name], capture_output=True, text=True, timeout=60, env=env)
    finally:
        os.unlink(f.name)
    with open(log) as f:
        return r, f.read().splitlines()


def main():
    failures = []
    with tempfile.TemporaryDirectory() as d:
        r1, a = run(os.path.join(d, "a"))
        r2, b = run(os.path.join(d, "b"))
        if r1.stdout != "55\nzero-divide\n1\n" or r1.returncode != 0:
            failures.append(f"output {r1.stdout!r} exit {r1.returncode} {r1.stderr!r}")
        if a != b:
            failures.append("two runs wrote different logs")
        kinds = {line[0] for line in a}
        for k in "crg":
            if k not in kinds:
                failures.append(f"no line of kind {k!r}")
        # A call line differs from the next one when a value on the stack changed.
        calls = [l for l in a if l.startswith("c ")]
        if len(set(calls)) < len(calls) // 2:
            failures.append("call lines barely differ: the hashes see nothing")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
