# Method calls round N instances of one class, C calls in all.
import sys


class P:
    def __init__(self, total):
        self.count = 0
        self.total = total

    def add(self, x):
        self.count = self.count + 1
        self.total = self.total + x

    def step(self, x):
        self.add(x * 2)
        if self.total > 1000000:
            self.total = 0
        return self.count


n, c = int(sys.argv[1]), int(sys.argv[2])
objects = [P(i + 1) for i in range(n)]
for _ in range(c // n):
    for o in objects:
        o.step(1)
