#!/usr/bin/env python3
"""Calls of every built-in function with odd arguments.

Each generated program calls functions picked at random from the words of `system/words`
(their arity and refinements read from `spec-of` by the build itself) with values from a pool
of unusual ones (extreme numbers, empty and past-tail series, wide text, errors, functions),
each call inside `attempt [try [...]]`, and keeps some results for later calls. A program that
crashes, is killed by a signal, draws a sanitizer report or stops before its last line is kept
in the output directory with its output. Programs that run out of time are not kept: a call such
as `append/dup s s 2147483647` may take that long by right.

    tests/probes/calls.py --kaz build/kaz --seeds 1-2000 --jobs 4 --out /tmp/calls

Words that touch files, the network, the terminal or the process, or that loop on their
argument, are left out; programs run in a scratch directory.
"""
import argparse
import concurrent.futures
import os
import random
import subprocess
import sys
import tempfile
import time

LEFT_OUT = set("""
browse open create close delete modify query read rename update write call wait quit-return quit
halt forever until while loop repeat forall remove-each set-current-dir change-dir create-dir
make-dir save view show debug do-file read-thru load-thru do-thru path-thru exists-thru? flip-
exe-flag set-env write-clipboard read-clipboard exit return break continue throw set unset set-
quiet set-slot-quiet launch input ask foreach q do-events stop-events request-file request-dir
request-font layout unview alert view input-stdin read-stdin _read-input _terminate-console cd
change-dir _save-cfg send-event-os send-event do-actor trace profile register-scheme do-safe
_set-buffer-history insert-event-func remove-event-func show help ? source what about list-dir ls
ll dir clear-reactions stop-reactor clock
""".split())

POOL = r"""
0
1
-1
2
3
7
100
-100
2147483647
-2147483648
255
256
65536
0.0
1.5
-2.5
1e308
-1e-300
""
"abc"
"héllo"
"a^/b"
{x y z}
#"a"
#"^@"
#"é"
[]
[1 2 3]
[a b c]
["x" 1 [2]]
[1 + 2]
[a: 1 b: "x"]
(quote (1 2))
'a
'append
'none
/x
'a/b/c
(to set-word! "a")
(to get-word! "a")
none
true
false
#{}
#{00FF}
#{DEADBEEF}
(charset "abc")
(make map! [a 1 b 2])
(make object! [a: 1 b: [2]])
1x2
-1x-1
0x0
1.2.3
255.255.255.0
1:02:03
-0:00:01
1-Jan-2000
$1.50
%nonexistent-fuzz
%.
a@b.c
<a>
#abc
50%
integer!
block!
string!
any-type!
series!
:add
:rejoin
(make image! 2x2)
(make vector! [1 2 3])
(make hash! [a 1])
()
(try [1 / 0])
(make bitset! 300)
(next [1 2 3])
(tail "abc")
(skip #{0102} 1)
(make block! 10)
-0.0
1e-10
#"z"
"1"
"1.5"
"[1 2"
"#{"
"%"
1000000
-7
(as-pair 3 4)
[[a] (b) c/d :e f: 'g]
[any [copy w some "a" | skip]]
[to end]
[some [thru "b"]]
"aabba"
[1 2 [3 4 [5]]]
(make typeset! [integer! string!])
""".strip().split("\n")

# Values made once at the program's start, then used like the pool's.
PRELUDE = [
    'pb: [1 2 3 4] pt-block: skip pb 3 clear pb',
    'ps: "abcd" pt-string: skip ps 3 clear ps',
    'pn: #{01020304} pt-binary: skip pn 3 clear pn',
    'wide: "a\u00e9\U0001F600z"',
    'obj2: make object! [a: 1 on-change*: func [w o n] [if n = 13 [1 / 0]]]',
    'f-ref: func [a /r b] [either r [b] [a]]',
    'hs: make hash! [a 1 b 2 c 3] pt-hash: skip hs 2 clear hs',
    'vec2: make vector! [float! 64 [1.5 2.5]] pt-vec: skip vec2 2 clear vec2',
]
MADE = ["pt-block", "pt-string", "pt-binary", "wide", "obj2", ":f-ref", "pt-hash", "pt-vec", "13",
        "(skip wide 2)"]

# Prints each function word with its arguments: "a" (evaluated), "l" (quoted), "g" (get) and
# "/name" for a refinement.
SPECS = r"""Kaz []
foreach w words-of system/words [
	set/any 'f get/any w
	if any-function? :f [
		out: form w
		foreach item spec-of :f [
			case [
				refinement? item [append out rejoin [" /" form item]]
				any [word? item lit-word? item get-word? item] [
					append out rejoin [" " either word? item ["a"] [either lit-word? item ["l"] ["g"]]]
				]
			]
		]
		print out
	]
]
"""


def read_specs(kaz, scratch):
    path = os.path.join(scratch, "specs.kaz")
    with open(path, "w") as f:
        f.write(SPECS)
    out = subprocess.run([kaz, path], capture_output=True, text=True, timeout=60,
                         cwd=scratch).stdout
    functions = []
    for line in out.splitlines():
        parts = line.split()
        if not parts or parts[0] in LEFT_OUT:
            continue
        groups = [[None, 0]]
        for p in parts[1:]:
            if p.startswith("/"):
                groups.append([p[1:], 0])
            else:
                groups[-1][1] += 1
        functions.append((parts[0], groups))
    return functions


def value(r):
    if r.random() < 0.25:
        return ":v%d" % r.randint(1, 8)
    if r.random() < 0.12:
        return r.choice(MADE)
    if r.random() < 0.08:
        return "[" + " ".join(value(r) for _ in range(r.randint(0, 4))) + "]"
    return r.choice(POOL)


def program(seed, calls, functions):
    r = random.Random(seed)
    out = ["Kaz []", "random/seed %d" % seed] + PRELUDE
    for k in range(1, 9):
        out.append("set/any 'v%d %s" % (k, r.choice(POOL)))
    for i in range(calls):
        name, groups = r.choice(functions)
        if not (name[0].isalnum() or name[0] in "?!_"):  # an operator
            call = "%s %s %s" % (value(r), name, value(r))
        else:
            refs = [g for g in groups[1:] if r.random() < 0.3]
            n = groups[0][1] + sum(g[1] for g in refs)
            if r.random() < 0.1:
                n = max(0, n + r.choice([-1, 1]))
            head = name + "".join("/" + g[0] for g in refs)
            call = head + " " + " ".join(value(r) for _ in range(n))
        out.append('print "#%d"' % i)
        if r.random() < 0.5:
            out.append("set/any 'v%d attempt [try [%s]]" % (r.randint(1, 8), call))
        else:
            out.append("attempt [try [%s]]" % call)
    out.append('print "end-of-program"')
    return "\n".join(out) + "\n"


def run_one(args, functions, scratch, seed):
    text = program(seed, args.calls, functions)
    where = os.path.join(scratch, "run%d" % (seed % (4 * args.jobs)))
    os.makedirs(where, exist_ok=True)
    path = os.path.join(where, "program.kaz")
    with open(path, "w") as f:
        f.write(text)
    env = dict(os.environ, TERM="dumb",
               ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1:"
                            "detect_stack_use_after_return=0")
    try:
        done = subprocess.run([args.kaz, path], cwd=where, capture_output=True, env=env,
                              timeout=args.timeout, stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        return seed, None, ""
    out = (done.stdout + done.stderr).decode("utf-8", "replace")
    fault = None
    if done.returncode not in (0, 1):
        fault = "exit %d" % done.returncode
    elif "ERROR: AddressSanitizer" in out or "runtime error:" in out:
        fault = "sanitizer report"
    elif "end-of-program" not in out:
        fault = "stopped early"
    return seed, fault, text if fault else ""


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--kaz", required=True)
    p.add_argument("--seeds", default="1-500", help="first-last")
    p.add_argument("--calls", type=int, default=400, help="calls per program")
    p.add_argument("--jobs", type=int, default=4)
    p.add_argument("--timeout", type=int, default=30, help="seconds per program")
    p.add_argument("--out", default="probe-calls")
    args = p.parse_args()
    args.kaz = os.path.abspath(args.kaz)  # the programs run in scratch directories
    first, last = (int(x) for x in args.seeds.split("-"))
    os.makedirs(args.out, exist_ok=True)
    started = time.time()
    faults = 0
    with tempfile.TemporaryDirectory() as scratch:
        functions = read_specs(args.kaz, scratch)
        if not functions:
            sys.exit("calls: no function words read from the build")
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            runs = [pool.submit(run_one, args, functions, scratch, s)
                    for s in range(first, last + 1)]
            for run in runs:
                seed, fault, text = run.result()
                if fault:
                    faults += 1
                    with open(os.path.join(args.out, "%d.kaz" % seed), "w") as f:
                        f.write(text)
                    print("seed %d: %s (%s/%d.kaz)" % (seed, fault, args.out, seed), flush=True)
    print("calls: %d programs, %d kept, %d s" % (last - first + 1, faults,
                                              time.time() - started))
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
