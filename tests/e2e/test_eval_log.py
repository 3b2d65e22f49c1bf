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


# Natives and actions the loop may take without their call, with arguments their quiet entries
# take and ones they decline (a block compiled code runs, a key the map lacks, a string).
QUIET = """Kaz []
b: [1 2.5 x "s"] m: make map! [1 10 a 5] code: [1 + 1]
f: func [k v /local y] [
  y: pick b k poke b 1 v y: select m 'a put m k v y: select m k
  reduce [y not v zero? v length? b square-root v exp v log-10 v pick "abc" k]
]
g: func [v] [poke code 1 v do code]
t: func [b] [either error? b: try b [b/id] [mold/flat b]]
loop 3 [print [t [f 1 4] t [f 2 "s"] t [f 9 0] t [f 3 -1] g 5]]
print mold/flat reduce [b m code]
"""


def run(log, env_extra=None, program=PROGRAM):
    env = dict(os.environ, KAZ_EVAL_LOG=log)
    env.update(env_extra or {})
    with tempfile.NamedTemporaryFile("w", suffix=".kaz", delete=False) as f:
        f.write(program)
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
        # The loop under the log takes those natives' quiet entries at their calls: its log and
        # output are the interpreter's (collections left out: each tier keeps other garbage).
        tiers = [{"KAZ_TIER": "reference"}, {"KAZ_TIER": "always"},
                 {"KAZ_TIER": "always", "KAZ_DEOPT_STRESS": "1"}]
        seen = [run(os.path.join(d, "q"), t, QUIET) for t in tiers]
        want = [l for l in seen[0][1] if not l.startswith("g")]
        for t, (r, log) in zip(tiers[1:], seen[1:]):
            if r.stdout != seen[0][0].stdout or r.returncode != seen[0][0].returncode:
                failures.append(f"{t}: output {r.stdout!r} {r.stderr!r}")
            if [l for l in log if not l.startswith("g")] != want:
                failures.append(f"{t}: the log differs from the interpreter's")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
