"""What the tests that run one program under many settings share: the program as a file, and
whether the executable is a sanitizer build (ten times slower, and in need of far more address
space)."""
import contextlib
import os
import subprocess
import tempfile


def sanitized(kaz):
    with open(kaz, "rb") as k:
        return b"__asan_init" in k.read()


@contextlib.contextmanager
def program_file(text):
    """The path of a file holding `text`, removed afterwards."""
    with tempfile.NamedTemporaryFile("w", suffix=".kaz", delete=False) as f:
        f.write(text)
    try:
        yield f.name
    finally:
        os.unlink(f.name)


def signal_and_wait(p, sig, timeout):
    """Sends the signal to the process and waits for it to end (killed when it does not in
    time); answers its exit status."""
    p.send_signal(sig)
    try:
        p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        p.kill()
        p.communicate()
    return p.returncode


def report(failures, most=20):
    """Prints the first failures; the exit status of the test."""
    for line in failures[:most]:
        print("FAIL:", line)
    return 1 if failures else 0
