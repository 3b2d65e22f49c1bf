# An instance of a class of eight one-line methods, its three fields set in __init__, N times.
import sys


class P:
    def __init__(self, a):
        self.a = a
        self.b = 0
        self.c = 0

    def m1(self): return self.a + 1
    def m2(self): return self.b + 1
    def m3(self): return self.c + 1
    def m4(self, x): return self.a + x
    def m5(self, x): return self.b + x
    def m6(self, x): return self.c + x
    def m7(self): return self.a + self.b
    def m8(self): return self.b + self.c


for _ in range(int(sys.argv[1])):
    P(1)
