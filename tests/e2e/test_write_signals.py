"""A termination request in the middle of a `write` that replaces a file: the file holds its old
content or its new one, whole, and the temporary file beside it is removed."""
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kaz_program import report, signal_and_wait  # noqa: E402

KAZ = os.path.abspath(sys.argv[1])
failures = []
SIZE = 3000000


def main():
    with tempfile.TemporaryDirectory() as home:
        path = os.path.join(home, "loop.kaz")
        with open(path, "w") as f:
            f.write("Kaz []\n"
                    f'a: append/dup copy "" "A" {SIZE} b: append/dup copy "" "B" {SIZE}\n'
                    'write %f.txt a print "started"\n'
                    "forever [write %f.txt b write %f.txt a]\n")
        # Most of the loop's time is spent inside a write; several delays make sure some
        # signals land there.
        for n, (sig, delay) in enumerate([(signal.SIGTERM, 0.05), (signal.SIGTERM, 0.2),
                                          (signal.SIGHUP, 0.1), (signal.SIGTERM, 0.35),
                                          (signal.SIGTERM, 0.5), (signal.SIGHUP, 0.3)]):
            p = subprocess.Popen([KAZ, path], cwd=home, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            p.stdout.readline()
            time.sleep(delay)
            code = signal_and_wait(p, sig, 60)
            name = f"{signal.Signals(sig).name} after {delay} s"
            if code != -sig:
                failures.append(f"{name}: exit {code}")
            left = [e for e in os.listdir(home) if e.endswith(".tmp")]
            if left:
                failures.append(f"{name}: temporary files left: {left}")
                for e in left:
                    os.unlink(os.path.join(home, e))
            with open(os.path.join(home, "f.txt"), "rb") as f:
                content = f.read()
            if content not in (b"A" * SIZE, b"B" * SIZE):
                failures.append(f"{name}: the file is torn ({len(content)} bytes)")
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
