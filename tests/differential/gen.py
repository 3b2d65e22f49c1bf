#!/usr/bin/env python3
"""Generates Kaz programs that stress what an evaluator must keep observable: words redefined
in the middle of an expression (arity, op or not), running blocks changed under their feet, `do`
of bodies and of blocks that escaped their function, exits across try/all, errors printed with
their Near, Where and Stack, the stack seen by collect-calls, pick-stack and stack-size?,
recursion to overflow, tracing turned on inside calls, refinements along paths, objects with
on-change*.

Each program prints what it observes. Usage: gen.py SEED [COUNT] writes COUNT programs (default
1) to stdout, separated by lines holding only ";;;;".
"""
import random
import sys

NAMES = ["f1", "f2", "f3", "f4"]
GLOBALS = ["g1", "g2", "g3"]


class Gen:
    def __init__(self, seed):
        self.r = random.Random(seed)
        self.r2 = random.Random(seed * 7919 + 1)
        self.r3 = random.Random(seed * 104729 + 3)  # (a third stream: the others' draws stay)
        self.r4 = random.Random(seed * 15485863 + 5)
        self.depth = 0

    def pick(self, *xs):
        return self.r.choice(xs)

    def chance(self, p):
        return self.r.random() < p

    # An expression with `locals` in scope; small, bounded, often erroneous on purpose.
    def expr(self, locals_, d=0):
        r = self.r
        if d > 3:
            return self.leaf(locals_)
        k = r.randrange(22)
        if k < 4:
            return self.leaf(locals_)
        if k < 7:
            op = self.pick("+", "-", "*", "<", "=", "<>", ">=", "/", "%")
            return f"{self.expr(locals_, d + 1)} {op} {self.leaf(locals_)}"
        if k < 9:
            return f"({self.expr(locals_, d + 1)})"
        if k < 11:
            f = self.pick(*NAMES)
            args = " ".join(self.expr(locals_, d + 2) for _ in range(self.r.randrange(3)))
            return f"{f} {args}" if args else f
        if k == 11 and self.r2.randrange(4) == 0:
            arms = " ".join(f"{self.quiet2(locals_)} [{self.branch2(locals_)}]"
                            for _ in range(self.r2.randrange(1, 4)))
            return f"case [{arms}]"
        if k == 11:
            return (f"either {self.condition(locals_, d)} [{self.expr(locals_, d + 1)}] "
                    f"[{self.expr(locals_, d + 1)}]")
        if k == 12:
            return (f"{self.pick('if', 'unless')} {self.condition(locals_, d)} "
                    f"[{self.body(locals_, d + 1)}]")
        if k == 13:
            return self.pick(
                f"loop 3 [{self.body(locals_, d + 1)}]",
                f"repeat i 3 [{self.body(locals_ + ['i'], d + 1)}]",
                f"foreach v [1 x 2.5] [{self.body(locals_ + ['v'], d + 1)}]",
                f"while [(g3: g3 + 1) < 10] [{self.body(locals_, d + 1)} break]")
        if k == 14:
            return self.pick(
                "break", "continue", f"return {self.leaf(locals_)}", "exit",
                f"throw {self.leaf(locals_)}", f"throw/name {self.leaf(locals_)} 'n1")
        if k == 15:
            return self.pick(
                f"try [{self.body(locals_, d + 1)}]",
                f"try/all [{self.body(locals_, d + 1)}]",
                f"catch [{self.body(locals_, d + 1)}]",
                f"catch/name [{self.body(locals_, d + 1)}] 'n1",
                f"attempt [{self.body(locals_, d + 1)}]")
        if k == 16:
            return self.redefinition(locals_)
        if k == 17:
            return self.pick(
                "length? collect-calls copy []",
                "first collect-calls copy []",
                "stack-size? - stack-size?",
                "type? pick-stack frame-index? - 1",
                "(frame-index? - frame-index?)")
        if k == 18:
            return self.pick(
                f"do [{self.body(locals_, d + 1)}]",
                "do code",
                "do keep",
                f"reduce [{self.expr(locals_, d + 1)} {self.leaf(locals_)}]",
                f"compose [a ({self.expr(locals_, d + 1)})]")
        if k == 19:
            return self.pick(
                "append code [1 + 1]",
                "append code [g1: g1 + 1]",
                "change code [g2:]",
                "clear next code",
                "insert code [* 100]")
        if k == 20:
            return self.pick(
                "o/a: o/a + 1", "o/b", "o/a", "o/b: 1 / 0", "o/c: 3",
                f"apply :{self.pick(*NAMES)} [{self.leaf(locals_)} {self.leaf(locals_)}]",
                f"apply 'f1/r [{self.leaf(locals_)} {self.leaf(locals_)} {self.leaf(locals_)}]",
                f"apply/all :f2 [{self.leaf(locals_)} {self.leaf(locals_)} true 1 false]",
                f"apply/safer :f3 [1 2 3 /r false 4]",
                "apply :append [[] 1]",
                "do body-of :f1",
                "set 'g2 blk/(g1)",
                f"f1/r {self.leaf(locals_)} {self.leaf(locals_)}",
                f"f2/r/s {self.leaf(locals_)} {self.leaf(locals_)}",
                "blk/2", "blk/(1 + 1)", "blk/2: g1",
                f"pick blk {self.leaf(locals_)}",
                f"poke blk {self.leaf(locals_)} {self.leaf(locals_)}",
                f"poke code 1 {self.leaf(locals_)}", "pick code 2",
                f"select mp {self.leaf(locals_)}", "select mp 'A",
                f"put mp {self.leaf(locals_)} {self.leaf(locals_)}",
                f"{self.pick('integer?', 'series?', 'none?', 'number?')} {self.leaf(locals_)}",
                f"series? pick blk {self.leaf(locals_)}",
                f"length? pick blk {self.leaf(locals_)}",
                f"copy next blk")
        return self.pick(
            "1 / 0", "nowhere", "make error! \"boom\"", "do make error! \"boom\"",
            "append 1 2", "f1", "f2 1 2 3", "trace true 1", "trace false 2")

    # A conditional's condition; from the third stream now and then all or any of calls,
    # characters compared, natives called through paths with refinements.
    def condition(self, locals_, d):
        c = self.condition1(locals_, d)
        if self.r3.randrange(5):
            return c
        r = self.r3
        leaf = lambda: r.choice([str(r.randrange(-2, 6)), '"s"', "none", "g1", "#\"b\""] + locals_)
        calls = [f"pick blk {leaf()}", f"find [1 2 b] {leaf()}", f"copy/part blk {leaf()}",
                 f"find/skip/part blk {leaf()} 1 2", f"append/dup copy [] {leaf()} 2",
                 f"(pick \"abc\" {leaf()}) = #\"b\"", f"{leaf()} < #\"c\"",
                 f"{r.choice(NAMES)} {leaf()}", f"g2: pick blk {leaf()}", "tail? next code",
                 f"set '{r.choice(NAMES)} does [{leaf()}]", "g1: g1 + 1", "1 / 0", leaf(),
                 f"first reduce [{leaf()} {leaf()}]", f"reduce [{leaf()} 1 {leaf()}]"]
        items = " ".join(r.choice(calls) for _ in range(r.randrange(1, 4)))
        return f"{r.choice(['all', 'any'])} [{items}]"

    # A conditional's condition: often a call taken in place (nested, or reading a changed block).
    def condition1(self, locals_, d):
        if self.r2.randrange(6) == 0:  # (second stream: the first's programs stay as they were)
            conds = " ".join(self.quiet2(locals_) for _ in range(self.r2.randrange(1, 4)))
            return f"{self.r2.choice(['all', 'any'])} [{conds}]"
        if self.r.randrange(3):
            return self.expr(locals_, d + 1)
        return self.pick(
            f"pick blk {self.leaf(locals_)}", "tail? blk", "tail? next code",
            f"series? pick blk {self.leaf(locals_)}", f"integer? pick code {self.leaf(locals_)}",
            f"none? select mp {self.leaf(locals_)}", f"{self.pick('series?', 'none?')} {self.leaf(locals_)}")

    # From the second stream: a leaf, a condition that may run nothing, a case's branch.
    def leaf2(self, locals_):
        return self.r2.choice([str(self.r2.randrange(-3, 10)), "2.5", '"s"', "none", "g1", "g2"]
                              + locals_)

    def quiet2(self, locals_):
        a, b = self.leaf2(locals_), self.leaf2(locals_)
        return self.r2.choice([f"{a} < {b}", f"{a} = {b}", f"none? {a}", f"integer? {a}", a,
                               "true", f"blk/{self.r2.randrange(1, 4)} > {b}"])

    def branch2(self, locals_):
        n = self.r2.randrange(1, 3)
        return " ".join(self.r2.choice([
            self.leaf2(locals_), f"{self.r2.choice(NAMES)} {self.leaf2(locals_)}",
            "g1: g1 + 1", "break", f"return {self.leaf2(locals_)}", "1 / 0",
            f"set '{self.r2.choice(NAMES)} func [a] [a]", "stack-size? - stack-size?",
            "type? pick-stack frame-index? - 1"]) for _ in range(n))

    def leaf(self, locals_):
        choices = [str(self.r.randrange(-3, 10)), "2.5", '"s"', "none", "g1", "g2"]
        choices += locals_
        return self.r.choice(choices)

    def body(self, locals_, d):
        n = self.r.randrange(1, 3)
        return " ".join(self.expr(locals_, d) for _ in range(n))

    def redefinition(self, locals_):
        return self.pick(
            "g1: :add",
            "g1: make op! :add",
            "g2: 7",
            f"set '{self.pick(*NAMES)} func [a] [a]",
            f"set '{self.pick(*NAMES)} func [a b] [a - b]",
            f"set '{self.pick(*NAMES)} make op! func [a b] [a * b]",
            f"set '{self.pick(*NAMES)} does [{self.leaf([])}]",
            "f3: does [collect-calls copy []]",
            "+: :subtract",
            "g3: func [x] [g1: :multiply x]",
            "integer?: :none?",
            "g1: 1")

    def function(self, name):
        params = self.pick([], ["a"], ["a", "b"], ["a", "b", "c"])
        refine = self.pick("", " /r x", " /r x /s", " /local t")
        spec = " ".join(params) + refine
        locals_ = list(params) + (["x"] if "/r x" in refine else []) + (["t"] if "t" in refine else [])
        body = self.body(locals_, 1)
        kind = self.pick("func", "func", "function")
        return f"{name}: {kind} [{spec}] [{body}]"

    def program(self):
        out = ["Kaz []", "system/state/stack-trace: 3", "g1: 1 g2: 2 g3: 3",
               "blk: [10 20 30]", "mp: make map! [1 10 2 20 a 5]",
               "o: make object! [a: 1 b: 2 c: 0 on-change*: func [w old new] "
               "[if w = 'c [print [\"change\" w old new]]]]",
               "keep: none"]
        for name in NAMES:
            out.append(self.function(name))
        out.append("esc: func [n] [keep: [n + g1] n]")
        out.append("deep: func [n] [deep n + 1]")
        out.append("code: [g1 + 1]")
        out.append("show: func [e] [either error? :e [print [\"error\" e/id mold/flat e/near "
                   "mold e/where mold e/arg1]] [print [\"value\" mold/flat :e]]]")
        for _ in range(self.r.randrange(4, 12)):
            k = self.r.randrange(10)
            if k == 0:
                stmt = "deep 1"
            elif k == 1:
                stmt = (f"do/trace [{self.body([], 2)}] func [e c o v r f] "
                        f"[[call return error throw] print [\"event\" e mold/flat :r] true]")
            elif k == 2:
                stmt = f"esc {self.leaf([])} do keep"
            elif k == 3:
                stmt = "blk2: [1 + (append blk2 [* 100] 2)] do blk2"
            else:
                stmt = self.body([], 0)
            out.append(f"show try/all [{stmt}]")
            if self.chance(0.3):
                out.append("print form try [" + self.body([], 1) + "]")
        # Parse rules' parens, run again and again, at top level and in a function's body.
        # (Drawn last: the statements above are what the same seed gave before.)
        out.append("pb: [1 x 2.5 \"s\" 3 [4]]")
        out.append(f"pf: func [b /local v] [parse b [some [set v skip ({self.body(['b', 'v'], 1)})]]]")
        for _ in range(self.r.randrange(1, 4)):
            body = self.body(["v"], 1)
            rule = self.pick(f"some [set v skip ({body})]",
                             f"any [set v integer! ({body}) | skip]",
                             f"collect [some [set v skip keep ({body})]]",
                             f"some [set v skip ({body}) (poke pb 1 v)]")
            stmt = self.pick(f"parse copy pb [{rule}]", f"loop 2 [parse copy pb [{rule}]]",
                             "pf copy pb", "pf copy blk")
            out.append(f"show try/all [{stmt}]")
        out += self.locals_part()
        # Methods of objects made from one prototype, called in turn, some copies changed
        # (their code shared with the others' or not). (Drawn after the parts above.)
        fb = self.body(["a", "n", "m"], 1)
        gb = self.body(["a", "b", "n"], 1)
        out.append(f"P: make object! [n: 1 m: 2 f: func [a] [{fb}] "
                   f"g: func [a b] [n: n + 1 f a + b {gb}] h: func [] [g n m]]")
        out.append("ps: collect [repeat i 4 [keep make P [n: i]]]")
        for _ in range(self.r.randrange(0, 3)):
            change = self.pick(
                "ps/2/f: func [a] [a * 3]",
                "ps/3/f: :ps/1/f",
                "append body-of get in ps/4 'g [m]",
                "bind body-of get in ps/1 'g ps/2",
                "bind next body-of get in ps/3 'f ps/4",
                f"ps/{self.r.randrange(1, 5)}/m: {self.leaf([])}",
                "change body-of get in ps/2 'h [f]",
                "ps/1/g: none")
            out.append(f"show try/all [{change}]")
        out.append("show try/all [collect [loop 3 [foreach p ps [keep try/all [p/h] "
                   "keep try/all [p/g 1 2] keep p/n]]]]")
        # Methods of prototypes of other specs called in turn through one site: called the
        # same way there (other locals or refinements) or not (another argument's name, type
        # or count). (Drawn last.)
        for i in range(3):
            spec, arg = self.pick(("[a]", "a"), ("[a /local t]", "a"), ("[a /r /local t u]", "a"),
                                  ("[a [integer!]]", "a"), ("[b]", "b"), ("[a b]", "a"),
                                  ("[a [number!] /r q]", "a"))
            locals_ = [arg, "n"] + (["t"] if "/local t" in spec else [])
            out.append(f"Q{i}: make object! [n: {i + 1} m: func {spec} [{self.body(locals_, 1)}]]")
        out.append("qs: reduce [make Q0 [] make Q1 [] make Q0 [n: 5] make Q2 [] make Q1 [n: 7]]")
        out.append("qm: func [o x] [o/m x]")
        out.append(f"show try/all [collect [loop 3 [foreach q qs [keep try/all [qm q "
                   f"{self.leaf([])}] keep try/all [q/m 2]]]]]")
        out += self.quiet_part()
        out.append("print [g1 g2 g3 mold blk mold/flat mp o/a o/b o/c]")
        return "\n".join(out) + "\n"

    # Natives and actions the loop may take without their call (one number's math, not, zero?,
    # length?, pick, poke, select, put), in the shapes it takes them in (set-words, conditions,
    # a refinement's argument, a body's value, loops), with arguments they decline (none, a
    # string, a negative root, an index outside, a key the map lacks), the words redefined and
    # the blocks changed between calls. From a stream of its own (drawn last).
    def quiet_part(self):
        r = self.r4
        leaves = ["-1", "0", "2", "3", "2.5", "-0.5", "50%", "none", '"ab"', "#\"c\"", "'w",
                  "true", "qb", "a", "b"]
        leaf = lambda: r.choice(leaves)

        def call():
            a, b = leaf(), leaf()
            return r.choice([
                f"square-root {a}", f"exp {a}", f"log-e {a}", f"log-2 {a}", f"log-10 {a}",
                f"not {a}", f"zero? {a}", f"length? {a}", f"pick qb {a}", f"pick {a} {b}",
                f"poke qb {a} {b}", f"select qn {a}", f"put qn {a} {b}", f"length? pick qb {a}",
                f"not zero? {a}", f"square-root length? {a}", f"pick \"abc\" {a}"])

        def stmt():
            c = call()
            return r.choice([
                f"x: {c}", f"x: {c}", f"if {c} [x: {leaf()}]", f"either {c} [x] [{call()}]",
                f"x: x + {c}", f"qf/r {leaf()} {c}", f"while [{c}] [break]",
                f"all [{c} {call()}]", f"loop 2 [x: {c}]", f"repeat i 2 [x: pick qb i]", c])

        out = ["qb: [1 2.5 x \"s\" [4]]", "qn: make map! [1 10 2 20 w 5]",
               "qf: func [a /r y] [reduce [a y]]"]
        for i in range(3):
            body = " ".join(stmt() for _ in range(r.randrange(1, 4)))
            out.append(f"q{i}f: func [a b /local x] [x: 0 {body} {r.choice(['x', call()])}]")
        for _ in range(r.randrange(3, 9)):
            k = r.randrange(8)
            if k < 5:
                stmt_ = (f"loop 3 [q{r.randrange(3)}f {leaf()} {leaf()}] "
                         f"q{r.randrange(3)}f {leaf()} {leaf()}")
            elif k == 5:
                stmt_ = r.choice(["poke qb 1 none", "append qb 5", "clear next qb",
                                  "qb: next qb", "put qn 'z 1", "qn: make map! [w 1]"])
            elif k == 6:
                stmt_ = r.choice(["set 'square-root func [v] [v]", "zero?: :not",
                                  "pick: func [s i] [i]", "qf: func [a /r y] [a]"])
            else:
                stmt_ = f"q{r.randrange(3)}f qb {leaf()}"
            out.append(f"show try/all [{stmt_}]")
        out.append("print [mold qb mold/flat qn]")
        return out

    # Functions called through locals, and objects' fields and methods read, set and called
    # through paths whose head is a local, the local holding objects of one prototype, of
    # others, or no object; the methods replaced in between. From a random stream of its own,
    # so that the rest of a seed's program stays what it was.
    def locals_part(self):
        r = self.r2
        out = ["pt: make object! [v: 1 m: func [x] [x + v] n: func [x y] [x * y]]",
               "pu: make pt [v: 10] pw: make object! [m: func [x /r] [x * 3] v: \"s\" n: 0]",
               "objs: reduce [pt pu pw make pu [] o none 5]"]
        uses = ["t/m x", "t/v", "t/v: x", "t/n x 2", "t/m t/v", "either t/v [t/m 1] [0]",
                "t/v + x", "t/m (t/v: x)", "t/q", ":t"]
        for name in ("h1", "h2"):
            body = " ".join(r.choice(uses) for _ in range(r.randrange(1, 4)))
            out.append(f"{name}: func [k x /local t] [t: pick objs k {body}]")
        out.append("h3: func [f x] [f x]")
        out.append("h4: func [f x /local g] [g: :f g g x]")
        leaves = ["1", "2", "3", "4", "5", "6", "7", "2.5", "\"s\"", "none", "g1"]
        for _ in range(r.randrange(6, 16)):
            k = r.randrange(6)
            if k < 3:
                stmt = f"{r.choice(['h1', 'h2'])} {r.randrange(1, 8)} {r.choice(leaves)}"
            elif k == 3:
                f = r.choice(["func [a] [a + 1]", ":f1", ":negate", "func [a /r] [a]",
                              "func [a] [1 / 0]", "does [7]", ":h3"])
                stmt = f"{r.choice(['h3', 'h4'])} {f} {r.choice(leaves)}"
            elif k == 4:
                stmt = r.choice(["pt/m: func [x] [x - 1]", "pu/m: :f1", "pt/v: none",
                                 "pu/v: 3", "pw/m: func [x y] [x]", "pt/m: 5",
                                 "poke objs 3 make pt [v: 100]", "recycle none"])
            else:
                stmt = f"loop 3 [{r.choice(['h1', 'h2'])} {r.randrange(1, 5)} 1]"
            out.append(f"show try/all [{stmt}]")
        return out


def main():
    seed = int(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    for i in range(count):
        if i:
            sys.stdout.write(";;;;\n")
        sys.stdout.write(Gen(seed * 100003 + i).program())


if __name__ == "__main__":
    main()
