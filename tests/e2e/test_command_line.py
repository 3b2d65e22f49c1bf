"""The command line's options: --help and --version answer and end, an unknown option ends
with status 2, and what follows the script's name (or a lone "--") is left alone."""
import os
import re
import subprocess
import sys
import tempfile

from kaz_program import report

KAZ = sys.argv[1]
failures = []


def run(args, cwd=None, env=None):
    # The input would run at the prompt: an option that answers must not get there.
    r = subprocess.run([KAZ, *args], input=b"print 7 + 7\n", capture_output=True, timeout=60,
                       cwd=cwd, env=env)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def check(name, cond, detail):
    if not cond:
        failures.append(f"{name}: {detail}")


def main():
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, XDG_CACHE_HOME=os.path.join(home, "cache"))
        code, out, err = run(["--help"], env=env)
        usage = out
        check("--help", code == 0 and out.startswith("Usage: kaz [options] [script [arguments]]\n")
              and "--catch" in out and "--version" in out and err == "",
              f"exit {code}, {out!r}, {err!r}")
        # The version line is the one `about` prints at the prompt.
        about = subprocess.run([KAZ], input=b"about\n", capture_output=True, timeout=60,
                               env=env).stdout.decode().splitlines()
        version = next((l + "\n" for l in about if l.startswith("Kaz ")), None)
        check("about", version and re.match(r"Kaz \d+\.\d+\.\d+ for Linux built \S+", version),
              f"{about}")

        answers = [
            (["-h"], 0, usage, ""),
            (["--HELP"], 0, usage, ""),
            (["--version"], 0, version, ""),
            (["-v"], 0, version, ""),
            # Options come in any order before the script's name; the first answer ends.
            (["--catch", "-v", "--help", "missing.kaz"], 0, version, ""),
        ]
        for name in ["-x", "--foo", "--catch=1", "-vh", "-H"]:
            answers.append(([name, "missing.kaz"], 2, "",
                            f"kaz: unknown option: {name}\n{usage}"))
        for args, want_code, want_out, want_err in answers:
            got = run(args, env=env)
            check(" ".join(args), got == (want_code, want_out, want_err), repr(got))

        # After the script's name every argument is the script's; after "--" the next one is
        # the script's name, whatever it starts with.
        work = os.path.join(home, "work")
        os.makedirs(work)
        for name in ["args.kaz", "-x.kaz", "--help"]:
            with open(os.path.join(work, name), "w") as f:
                f.write('Kaz []\nprint mold system/options/args\n')
        scripts = [
            (["args.kaz", "--help", "-v", "--bad"], '["--help" "-v" "--bad"]\n'),
            (["--", "-x.kaz", "-h"], '["-h"]\n'),
            (["--catch", "--", "--help", "a"], '["a"]\n14\n'),
        ]
        for args, want in scripts:
            got = run(args, cwd=work, env=env)
            check(" ".join(args), got == (0, want, ""), repr(got))
        # A lone "-" stays a name, as before.
        code, out, err = run(["-"], cwd=work, env=env)
        check("-", code == 1 and out.startswith('*** Access Error: cannot open: "-"'),
              f"exit {code}, {out!r}, {err!r}")
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
