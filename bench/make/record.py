# An instance of a class without methods, its three fields set in __init__, N times.
import sys


class R:
    def __init__(self, a):
        self.a = a
        self.b = 0
        self.c = 0


for _ in range(int(sys.argv[1])):
    R(1)
