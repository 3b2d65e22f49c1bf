"""Overflow at every depth: with KAZ_STACK_ROOM the stacks end after a given number of frames
and cells, so a program's overflow falls at each position in turn; each run must end with the
stack-overflow error or its normal result, never a crash. Under compiled bodies (any tier but
`reference`) each run must also print what the interpreter alone prints: the overflow comes
where it would."""
import os
import subprocess
import sys

from kaz_program import program_file, report, sanitized

KAZ = sys.argv[1]

PROGRAM = """Kaz []
f: func [n] [either n < 2 [n] [(f n - 1) + (f n - 2)]]
o: make object! [a: 1]
g: func [n /local x] [x: n + 1 o/a: o/a + (x * 2) + ((n + 1) * (n - 1)) g x]
r: func [n /by k /local t] [t: k either n < 2 [n] [(r/by n - 1 2) + (r n - 2)]]
print f 9
print r 9
print mold/flat try [g 1]
print mold/flat try [apply :f [8]]
print ((((((((1 + 2) * 3) - 4) + 5) * 6) - 7) + 8))
print "done"
"""


# A refinement's argument that is an operation, evaluated over the callee's slots: at some
# rooms the interpreter overflows inside the operator.
REFINED = """Kaz []
sop: func [a /r x] [2.5 sop/r a a + 1]
d: func [k] [either k = 0 [try [sop 1]] [d k - 1]]
repeat k 4 [e: d k print [e/where mold/flat e/near]]
print "done"
"""


def run(path, room, tier=None):
    env = dict(os.environ, KAZ_STACK_ROOM=room)
    if tier:
        env["KAZ_TIER"] = tier
    return subprocess.run([KAZ, path], capture_output=True, text=True, timeout=60, env=env,
                          stdin=subprocess.DEVNULL)


def main():
    failures = []
    if os.environ.get("KAZ_TIER") != "reference":
        with program_file(REFINED) as path:
            for room in [f"1000,{c}" for c in range(150, 158)] + [f"{f},4000" for f in range(40, 48)]:
                r, ref = run(path, room), run(path, room, "reference")
                if (r.returncode, r.stdout) != (ref.returncode, ref.stdout):
                    failures.append(f"room {room}: {r.stdout!r} where the interpreter alone "
                                    f"prints {ref.stdout!r}")
    with program_file(PROGRAM) as path:
        # Sanitizer builds run ten times slower: a coarser grid there.
        frame_step, cell_step = (12, 30) if sanitized(KAZ) else (4, 10)
        for frames in range(44, 130, frame_step):
            for cells in range(70, 300, cell_step):
                r = run(path, f"{frames},{cells}")
                ok = r.returncode in (0, 1) and (
                    "done" in r.stdout or "stack overflow" in r.stdout + r.stderr)
                if not ok:
                    failures.append(f"room {frames},{cells}: exit {r.returncode} "
                                    f"{(r.stdout + r.stderr)[-300:]!r}")
                elif os.environ.get("KAZ_TIER") != "reference":
                    ref = run(path, f"{frames},{cells}", "reference")
                    if (ref.returncode, ref.stdout) != (r.returncode, r.stdout):
                        failures.append(f"room {frames},{cells}: {r.stdout[-300:]!r} where the "
                                        f"interpreter alone prints {ref.stdout[-300:]!r}")
    return report(failures, 10)


if __name__ == "__main__":
    sys.exit(main())
