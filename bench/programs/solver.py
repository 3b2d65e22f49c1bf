# A constraint solver: N queens by forward checking over variable objects.


class Variable:
    def __init__(self, column, n):
        self.column = column
        self.size = n
        self.counts = [0] * n    # per row, how many placed queens rule it out
        self.free = n            # rows not ruled out
        self.value = None

    def allows(self, row):
        return self.counts[row - 1] == 0

    def mark(self, row, delta):
        """A queen placed (delta 1) or taken back (delta -1) attacks this row."""
        if 1 <= row <= self.size:
            c = self.counts[row - 1]
            if c == 0:
                self.free -= 1
            c += delta
            self.counts[row - 1] = c
            if c == 0:
                self.free += 1


class Solver:
    def __init__(self, n):
        self.n = n
        self.vars = [Variable(i, n) for i in range(1, n + 1)]
        self.solutions = 0
        self.nodes = 0
        self.first_solution = None

    def propagate(self, k, r, delta):
        """Rules out (delta 1) or lets back in (delta -1) the rows that a queen
        at column k, row r attacks in the later columns; true when one has none left."""
        wiped = False
        for j in range(1, self.n - k + 1):
            v = self.vars[k + j - 1]
            v.mark(r, delta)
            v.mark(r - j, delta)
            v.mark(r + j, delta)
            if v.free == 0:
                wiped = True
        return wiped

    def solve(self, k):
        if k > self.n:
            self.solutions += 1
            if self.first_solution is None:
                self.first_solution = [v.value for v in self.vars]
            return
        v = self.vars[k - 1]
        for row in range(1, self.n + 1):
            if v.allows(row):
                self.nodes += 1
                v.value = row
                if not self.propagate(k, row, 1):
                    self.solve(k + 1)
                self.propagate(k, row, -1)
        v.value = None


counts = []
nodes = 0
for size in range(1, 12):
    board = Solver(size)
    board.solve(1)
    counts.append(board.solutions)
    nodes += board.nodes
print(*counts, nodes, *board.first_solution)
