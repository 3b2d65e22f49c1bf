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


def main():
    failures = []
    with program_file(PROGRAM) as path:
        # Sanitizer builds run ten times slower: a coarser grid there.
        frame_step, cell_step = (12, 30) if sanitized(KAZ) else (4, 10)
        for frames in range(44, 130, frame_step):
            for cells in range(70, 300, cell_step):
                env = dict(os.environ, KAZ_STACK_ROOM=f"{frames},{cells}")
                r = subprocess.run([KAZ, path], capture_output=True, text=True, timeout=60,
                                   env=env, stdin=subprocess.DEVNULL)
                ok = r.returncode in (0, 1) and (
                    "done" in r.stdout or "stack overflow" in r.stdout + r.stderr)
                if not ok:
                    failures.append(f"room {frames},{cells}: exit {r.returncode} "
                                    f"{(r.stdout + r.stderr)[-300:]!r}")
                elif os.environ.get("KAZ_TIER") != "reference":
                    env["KAZ_TIER"] = "reference"
                    ref = subprocess.run([KAZ, path], capture_output=True, text=True,
                                         timeout=60, env=env, stdin=subprocess.DEVNULL)
                    if (ref.returncode, ref.stdout) != (r.returncode, r.stdout):
                        failures.append(f"room {frames},{cells}: {r.stdout[-300:]!r} where the "
                                        f"interpreter alone prints {ref.stdout[-300:]!r}")
    return report(failures, 10)


if __name__ == "__main__":
    sys.exit(main())
