"""The install: `cmake --install BUILD --prefix P --strip` puts a stripped kaz into P/bin, and a
script that starts with a `#!/usr/bin/env kaz` line runs with P/bin on the PATH.
Arguments: the cmake command and the build tree."""
import os
import subprocess
import sys
import tempfile

from kaz_program import report

CMAKE, BUILD = sys.argv[1], sys.argv[2]


def main():
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        prefix = os.path.join(scratch, "prefix")
        r = subprocess.run([CMAKE, "--install", BUILD, "--prefix", prefix, "--strip"],
                           capture_output=True, text=True, timeout=120)
        kaz = os.path.join(prefix, "bin", "kaz")
        if r.returncode != 0 or not os.access(kaz, os.X_OK):
            return report([f"install: exit {r.returncode}, {r.stdout!r} {r.stderr!r}"])
        with open(kaz, "rb") as f:
            if b".debug_info" in f.read():
                failures.append("the installed kaz keeps its debugging sections")

        script = os.path.join(scratch, "hello")
        with open(script, "w") as f:
            f.write('#!/usr/bin/env kaz\nKaz [Title: "hello"]\n'
                    'print ["hello" mold system/options/args]\n')
        os.chmod(script, 0o755)
        env = dict(os.environ, PATH=os.path.join(prefix, "bin") + os.pathsep + os.environ["PATH"],
                   HOME=scratch, XDG_CACHE_HOME=os.path.join(scratch, "cache"))
        r = subprocess.run([script, "a b", "c"], stdin=subprocess.DEVNULL, capture_output=True,
                           text=True, timeout=60, env=env, cwd=scratch)
        if (r.returncode, r.stdout, r.stderr) != (0, 'hello ["a b" "c"]\n', ""):
            failures.append(f"#! script: exit {r.returncode}, {r.stdout!r}, {r.stderr!r}")
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
