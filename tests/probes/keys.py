#!/usr/bin/env python3
"""Random keys typed at the console's prompt.

Each session starts the console on a pseudo-terminal of a random size and types chunks of
random text, control keys, escape sequences (whole, cut short or unknown), UTF-8 (and a byte
that is not), long lines, bracketed pastes and window resizes, with Enter now and then (the
text has no letter q, so no line quits). The console must still be running at the end and
leave with status 0 on the Ctrl-C that follows (the editor answers it with "q"; one that
meets a line still being evaluated halts it, and another follows). A session that
fails is kept with what was typed and what the console wrote.

    tests/probes/keys.py --kaz build/kaz --seeds 1-300 --out /tmp/keys
"""
import argparse
import importlib.util
import os
import random
import shutil
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location(
    "console_pty", os.path.join(HERE, "..", "e2e", "test_console_pty.py"))
console_pty = importlib.util.module_from_spec(spec)
spec.loader.exec_module(console_pty)

KEYS = ["\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b[H", "\x1b[F", "\x1b[3~", "\x1bOD",
        "\x1b[1;5D", "\x1b[99~", "\x1b", "\x1b[", "\x1b[1;", "\t", "\x7f", "\x08", "\x01", "\x05",
        "\x0b", "\x15", "\x17", "\x0c", "\x12", "\x02", "\x06", "\x0e", "\x10", "\x14", "\x19",
        "\x1a", "\x1b[200~", "\x1b[201~", "\x1bb", "\x1bf", "\x1b[2~", "\x1b[5~", "\x1b[6~",
        "\x1b[M", "\x1b[<0;1;1M", "é", "€", "𐀀", "漢", "\u0301", "\u200b", b"\xff"]
TEXT = "0123456789 [](){}\"'+-*/<>=:;,.#%$^abcxyz/\\|~@&!?_"


def chunk(r):
    c = r.random()
    if c < 0.45:
        return "".join(r.choice(TEXT) for _ in range(r.randint(1, 12)))
    if c < 0.85:
        return [r.choice(KEYS) for _ in range(r.randint(1, 6))]
    if c < 0.9:
        return "x" * r.randint(50, 400)
    if c < 0.97:
        return "\r"
    return "\x00"


def as_bytes(c):
    if isinstance(c, list):
        return b"".join(as_bytes(k) for k in c)
    return c if isinstance(c, bytes) else c.encode()


def stopped(c, seconds):
    """The console's exit status once it has ended within the time, else None."""
    end = time.time() + seconds
    while time.time() < end:
        pid, status = os.waitpid(c.pid, os.WNOHANG)
        if pid:
            return os.waitstatus_to_exitcode(status)
        c.pump(0.05)
    return None


def session(kaz, seed):
    r = random.Random(seed)
    home = tempfile.mkdtemp(prefix="keys")
    env = dict(os.environ, HOME=home, XDG_CACHE_HOME=os.path.join(home, "cache"), TERM="xterm")
    cwd = os.getcwd()
    os.chdir(home)
    try:
        console_pty.KAZ = kaz
        c = console_pty.Console(env, r.randint(5, 120), r.randint(2, 40))
        c.expect(console_pty.READY)
        typed = []
        for _ in range(r.randint(5, 60)):
            if r.random() < 0.05:
                size = (r.randint(1, 150), r.randint(1, 50))
                c.resize(*size)
                typed.append(("resize", size))
            k = as_bytes(chunk(r))
            typed.append(k)
            try:
                os.write(c.fd, k)
            except OSError:
                break
            c.pump(0.01)
        time.sleep(0.2)
        while c.pump(0.05):
            pass
        running = os.waitpid(c.pid, os.WNOHANG)[0] == 0
        code = None
        for _ in range(3):
            editing = not termios.tcgetattr(c.fd)[3] & termios.ICANON
            c.send("\x03")
            code = stopped(c, 5)
            # At the prompt the editor has the terminal raw and must end on the key; a line
            # still being evaluated (the terminal back in its own mode) is halted by it instead.
            if code is not None or editing:
                break
        if code is None:
            code = c.finish()
        fault = None
        if not running:
            fault = "ended while typing"
        elif code != 0:
            fault = "exit %s" % code
        return fault, typed, c.out
    finally:
        os.chdir(cwd)
        shutil.rmtree(home, ignore_errors=True)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--kaz", required=True)
    p.add_argument("--seeds", default="1-100", help="first-last")
    p.add_argument("--out", default="probe-keys")
    args = p.parse_args()
    kaz = os.path.abspath(args.kaz)
    first, last = (int(x) for x in args.seeds.split("-"))
    os.makedirs(args.out, exist_ok=True)
    faults = 0
    for seed in range(first, last + 1):
        fault, typed, out = session(kaz, seed)
        if fault:
            faults += 1
            path = os.path.join(args.out, "%d.txt" % seed)
            with open(path, "w") as f:
                f.write(repr(typed) + "\n----\n" + out[-5000:])
            print("seed %d: %s (%s)" % (seed, fault, path), flush=True)
    print("keys: %d sessions, %d kept" % (last - first + 1, faults))
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
