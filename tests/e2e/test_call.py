"""call with the console's own streams, and Ctrl-C while a called program runs."""
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_console_pty as pty_console  # noqa: E402
from kaz_program import signal_and_wait  # noqa: E402

KAZ = sys.argv[1]
pty_console.KAZ = KAZ
failures = pty_console.failures
# No case is timed as a whole: a child the interrupt must end never ends by itself, and is looked
# for once the console halted.


def check(name, cond, detail=""):
    if not cond:
        failures.append(f"{name}: {detail}")


def alive(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            return not any(l.startswith("State:") and "Z" in l.split()[1] for l in f)
    except OSError:
        return False


def pid_in(path):
    try:
        return int(open(path).read())
    except (OSError, ValueError):
        return None


def run_script(home, text, stdin=""):
    path = os.path.join(home, "call.kaz")
    with open(path, "w") as f:
        f.write("Kaz []\n" + text)
    return subprocess.run([KAZ, path], input=stdin.encode(), capture_output=True, timeout=60)


def main():
    with tempfile.TemporaryDirectory() as home:
        # /console gives the child this process's streams; without it they go nowhere.
        r = run_script(home, 'print call/console "echo shown"\n'
                             'print call/wait "echo hidden"\n'
                             'print call/console "sh -c \'echo to-err >&2; exit 3\'"\n'
                             'print call/console "cat"\n'
                             'print call/wait "sh -c \'echo lost >&2\'"\n', stdin="piped in\n")
        out = r.stdout.decode()
        check("console output", out == "shown\n0\n0\n3\npiped in\n0\n0\n", repr(out))
        check("console error", r.stderr.decode() == "to-err\n", repr(r.stderr))

        # An environment variable that is no valid UTF-8 reads with U+FFFD, the others as they are.
        path = os.path.join(home, "env.kaz")
        with open(path, "w") as f:
            f.write('Kaz []\nm: list-env\nprint [mold select m "BAD" mold get-env "BAD" '
                    'mold select m "GOOD"]\n')
        env = {b"BAD": b"a\xffb", b"GOOD": "\u00e9".encode(), b"PATH": os.environb[b"PATH"]}
        r = subprocess.run([KAZ, path], capture_output=True, timeout=60, env=env)
        check("environment bytes", r.stdout.decode() == '"a\ufffdb" "a\ufffdb" "\u00e9"\n',
              f"{r.stdout!r} {r.stderr!r}")

        # An interrupt sent to this process alone (no terminal) is passed on to the child.
        path = os.path.join(home, "interrupted.kaz")
        with open(path, "w") as f:
            f.write('Kaz []\nprint "go"\ncall/wait "sleep 30"\nprint "after"\n')
        p = subprocess.Popen([KAZ, path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        p.stdout.readline()
        start = time.time()
        p.send_signal(signal.SIGINT)
        out, err = p.communicate(timeout=60)
        check("interrupt passed on", out == b"(halted)\n" and time.time() - start < 20,
              f"{out!r} {err!r} after {time.time() - start:.1f} s")

        # A termination request while a child is waited for is passed on to it; a child not
        # waited for is left alone. The signals are taken by the evaluation thread only.
        for n, (sig, wait) in enumerate([(signal.SIGTERM, True), (signal.SIGHUP, True),
                                         (signal.SIGTERM, False)]):
            pid_file = os.path.join(home, f"child{n}.pid")
            path = os.path.join(home, f"term{n}.kaz")
            with open(path, "w") as f:
                f.write("Kaz []\n" + ("call/wait" if wait else "call") +
                        f" {{sh -c 'echo $$ > {pid_file}; exec sleep 60'}}\n"
                        'print "started" forever [wait 0.05]\n')
            p = subprocess.Popen([KAZ, path], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
            child = None
            for _ in range(400):
                try:
                    child = int(open(pid_file).read())
                    break
                except (OSError, ValueError):
                    time.sleep(0.05)
            name = f"{signal.Signals(sig).name} {'with' if wait else 'without'} /wait"
            if n == 0:
                blocked = [line for line in open(f"/proc/{p.pid}/status")
                           if line.startswith("SigBlk:")]
                mask = int(blocked[0].split()[1], 16) if blocked else 0
                # and the interrupt: a copy the main thread took late would be a second one
                check("main thread blocks termination and interrupt",
                      all(mask >> (s - 1) & 1 for s in (signal.SIGTERM, signal.SIGHUP,
                                                         signal.SIGINT)), f"SigBlk {mask:x}")
            if not wait:
                for _ in range(400):  # until the detached child runs and the loop is reached
                    if p.stdout.readline() == b"started\n":
                        break
            code = signal_and_wait(p, sig, 30)
            check(name + ": kaz ends by the signal", code == -sig, f"exit {code}")

            for _ in range(200):
                if child is None or not alive(child):
                    break
                time.sleep(0.05)
            lives = child is not None and alive(child)
            check(name + ": the child", child is not None and lives != wait,
                  f"child {child} {'lives' if lives else 'ended'}")
            if lives:
                os.kill(child, signal.SIGKILL)

        env = dict(os.environ, HOME=home, XDG_CACHE_HOME=os.path.join(home, "cache"),
                   TERM="xterm")

        def interrupt(c):
            if c.expect(r"started\r\n") is None:  # from the child: it runs
                check("the child starts", False, f"output {c.out[c.seen:]!r}, {c.state()}")
            c.send("\x03")

        def interrupt_twice(c):
            interrupt(c)
            # The child's trap shows it outlived the first; this process looks at its own
            # interrupt flag ten times a second, well before the second comes.
            check("first interrupt reached the child", c.expect(r"caught\r\n") is not None)
            time.sleep(1)
            c.send("\x03")

        # The children that only an interrupt ends write their process ids there.
        child_pid = os.path.join(home, "child.pid")
        cases = [
            # The child ends on the interrupt; the rest of the line does not run.
            ("ctrl-c ends the child and halts",
             [('call/console {sh -c "echo $$ > ' + child_pid + '; echo st""arted; '
               'exec sleep 3600"} print "after"\r', None),
              (interrupt, r"\(halted\)"), ("11\r", r"== 11")]),
            # A child on the terminal ended by SIGINT is the terminal's interrupt, whenever
            # the console's own copy of it arrives.
            ("a child ended by SIGINT halts",
             [('call/console {sh -c "kill -INT $$"} print "after"\r', r"\(halted\)"),
              ("13\r", r"== 13")]),
            # A child that outlives the interrupt is killed by a second one.
            ("second ctrl-c kills a child that outlives the first",
             [('call/console {sh -c "echo $$ > ' + child_pid + '; trap \'echo caught\' INT; '
               'echo st""arted; while :; do sleep 0.1; done"} print "after"\r', None),
              (interrupt_twice, r"\(halted\)"), ("12\r", r"== 12")]),
            # A child on the terminal that changes its modes: the prompt still edits.
            ("terminal modes put back",
             [('call/console "stty -echo -icanon" o: copy "" call/console/output "stty" o '
               'reduce [find o "-echo" find o "-icanon"]\r', r"== \[none none\]"),
              ("1 + 2" + pty_console.LEFT * 5 + "4\r", r"== 43")]),
        ]
        for n, (name, steps) in enumerate(cases):
            fresh = dict(env, XDG_CACHE_HOME=os.path.join(home, f"cache{n}"))
            if os.path.exists(child_pid):
                os.remove(child_pid)
            c, code = pty_console.session(fresh, steps, name)
            check(name, code == 0, f"exit {code}, output {c.out[-300:]!r}")
            check(name, "after" not in c.out.replace('print "after"', ""), repr(c.out[-300:]))
            # Gone once the console halted: it waits for the child's end before it halts.
            child = pid_in(child_pid)
            if child is not None and alive(child):
                check(name, False, f"the child {child} outlived the console's halt")
                os.kill(child, signal.SIGKILL)

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
