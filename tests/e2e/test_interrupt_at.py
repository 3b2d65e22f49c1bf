"""An interrupt at every poll: with KAZ_INTERRUPT_AT the n-th poll after the console arms
interrupts finds one, so a program is halted at each of its polls in turn. Each run must end
as a halt at that point can end: before the script runs, inside the script's catch of the halt
(after which the script goes on with sound stacks), or halted by the console (status 130);
never a crash."""
import os
import subprocess
import sys

from kaz_program import program_file, report, sanitized

KAZ = sys.argv[1]

PROGRAM = """Kaz []
f: func [n] [either n < 2 [n] [(f n - 1) + (f n - 2)]]
g: func [b /local r] [r: 0 foreach x b [r: r + f x] r]
o: make object! [a: 1 on-change*: func [w old new] [new]]
depth: stack-size?
out: catch/name [
\tprint f 5
\tprint g [2 3 4]
\tloop 3 [o/a: o/a + 1]
\tprint error? try [1 / 0]
\tprint o/a
\t'done
] 'console
print mold out
print f 10
after: stack-size?
print after = depth
"""


def lines(n, path):
    env = dict(os.environ)
    if n:
        env["KAZ_INTERRUPT_AT"] = str(n)
    r = subprocess.run([KAZ, path], capture_output=True, text=True, timeout=60, env=env,
                       stdin=subprocess.DEVNULL)
    return r, r.stdout.splitlines()


def main():
    failures = []
    with program_file(PROGRAM) as path:
        _, full = lines(0, path)
        inside = full[:-3]  # what the catch's block prints
        if full[-3:] != ["done", "55", "true"]:
            failures.append(f"uninterrupted: {full!r}")
        # Sanitizer builds run ten times slower: every seventh poll there.
        step = 7 if sanitized(KAZ) else 1
        caught = halted = 0
        n = 0
        while n < 5000:
            n += step
            r, got = lines(n, path)
            if r.returncode not in (0, 1, 130) or r.stderr:
                failures.append(f"at {n}: exit {r.returncode} {r.stderr[-300:]!r}")
                continue
            if got == full:
                if halted:
                    break  # past the program's last poll
                continue  # a poll where no catch could take the halt: dropped
            if not got:
                continue  # halted while the console loaded the script
            if got[-3:] == ["halt-request", "55", "true"] and got[:-3] == inside[:len(got) - 3]:
                caught += 1
            elif (got[-1] == "(halted)" and got[:-1] == full[:len(got) - 1]
                  and r.returncode == 130):
                halted += 1
            else:
                failures.append(f"at {n}: {got!r}")
        if not caught or not halted:
            failures.append(f"{caught} halts caught by the script, {halted} by the console")
        print(f"{n} polls: {caught} halts caught by the script, {halted} by the console")
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
