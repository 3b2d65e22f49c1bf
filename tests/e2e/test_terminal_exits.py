"""Runs on a terminal (a pseudo-terminal): however a run ends, the window title is taken back
from the terminal's title stack it was saved on and the terminal's modes are restored, and the
exit status tells how the run ended."""
import os
import pty
import select
import signal
import sys
import tempfile
import termios
import time

from kaz_program import report

# How long output may take to show: a sanitizer build on a loaded two-core machine is slow.
DEADLINE = 60
KAZ = sys.argv[1]
failures = []

PUSH, POP = b"\x1b[22;0t", b"\x1b[23;0t"
TITLE = b"\x1b]0;Kaz Console\x07"


def check(name, cond, detail):
    if not cond:
        failures.append(f"{name}: {detail}")


class Run:
    """kaz on a pty: answers cursor position queries and collects what it writes."""

    def __init__(self, args, env):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execve(KAZ, [KAZ, *args], env)
        self.out = b""

    def pump(self, timeout):
        r, _, _ = select.select([self.fd], [], [], timeout)
        if not r:
            return
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            return
        self.out += data
        for _ in range(data.count(b"\x1b[6n")):
            os.write(self.fd, b"\x1b[1;1R")

    def wait_for(self, text, seconds=DEADLINE):
        end = time.time() + seconds
        while text not in self.out and time.time() < end:
            self.pump(0.05)
        return text in self.out

    def finish(self):
        """The exit status (negative for a signal), or None when the run did not end."""
        end = time.time() + DEADLINE
        while time.time() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                while True:  # what is left on the terminal
                    before = len(self.out)
                    self.pump(0.05)
                    if len(self.out) == before:
                        break
                return os.waitstatus_to_exitcode(status)
            self.pump(0.05)
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)
        return None


def main():
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, XDG_CACHE_HOME=os.path.join(home, "cache"),
                   TERM="xterm")
        scripts = {
            "ends.kaz": 'Kaz []\nprint "done"\n',
            "fails.kaz": "Kaz []\n1 / 0\n",
            "quits.kaz": "Kaz []\nquit/return 3\n",
            "loops.kaz": 'Kaz []\nprint "start"\nforever []\n',
        }
        for name, text in scripts.items():
            with open(os.path.join(home, name), "w") as f:
                f.write(text)

        def path(name):
            return os.path.join(home, name)

        def typed(*steps):
            """Each key sequence typed once the editor asks where the cursor is."""
            def act(r):
                for n, keys in enumerate(steps):
                    end = time.time() + DEADLINE
                    while r.out.count(b"\x1b[6n") <= n and time.time() < end:
                        r.pump(0.05)
                    os.write(r.fd, keys)
            return act

        def later(action):
            return lambda r: r.wait_for(b"start") and (time.sleep(0.3), action(r))

        def hang_up(r):
            typed(b"1\r")(r)
            r.wait_for(b"== 1")
            os.kill(r.pid, signal.SIGHUP)

        # name, arguments, what is done once it runs, the exit status, text it must show
        cases = [
            ("script ends", [path("ends.kaz")], None, 0, b"done"),
            ("script fails", [path("fails.kaz")], None, 1, b"*** Math Error"),
            ("script quits", [path("quits.kaz")], None, 3, b""),
            ("script halted by ctrl-c", [path("loops.kaz")],
             later(lambda r: os.write(r.fd, b"\x03")), 130, b"(halted)"),
            ("script halted by sigint", [path("loops.kaz")],
             later(lambda r: os.kill(r.pid, signal.SIGINT)), 130, b"(halted)"),
            ("script terminated", [path("loops.kaz")],
             later(lambda r: os.kill(r.pid, signal.SIGTERM)), -signal.SIGTERM, b""),
            ("console left by ctrl-d", [], typed(b"\x04"), 0, b">> "),
            ("console left by quit", [], typed(b"quit/return 4\r"), 4, b">> "),
            # an error typed on a terminal was seen: leaving the console is no failure
            ("console after an error", [], typed(b"1 / 0\r", b"\x04"), 0, b"*** Math Error"),
            ("console hung up", [], hang_up, -signal.SIGHUP, b"== 1"),
        ]
        for name, args, action, code, shown in cases:
            r = Run(args, env)
            if action:
                action(r)
            got = r.finish()
            out = r.out
            check(name, got == code, f"exit {got}, output {out[-300:]!r}")
            check(name, shown in out, f"{shown!r} not in {out[-300:]!r}")
            check(name, out.count(PUSH) == 1 and out.count(POP) == 1
                  and out.find(PUSH) < out.find(TITLE) < out.rfind(POP),
                  f"title not saved and put back: {out!r}")
            try:
                lflag = termios.tcgetattr(r.fd)[3]
                check(name, lflag & termios.ICANON and lflag & termios.ECHO, f"lflag {lflag:#x}")
            except termios.error:
                pass
            os.close(r.fd)
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
