# Objects: 100 particles over 2,000 steps, each step making two points (eight methods)
# and a particle (two) and calling their methods; the old ones are dropped.
class Point:
    def __init__(self, x, y):
        self.x = x
        self.y = y

    def plus(self, p):
        return Point(self.x + p.x, self.y + p.y)

    def times(self, k):
        return Point(self.x * k, self.y * k)

    def wrap(self, n):
        return Point(self.x % n, self.y % n)

    def flip(self):
        return Point(self.y, self.x)

    def dot(self, p):
        return self.x * p.x + self.y * p.y

    def key(self):
        return self.x * 1000 + self.y

    def near(self, p):
        return abs(self.x - p.x) < 60 and abs(self.y - p.y) < 60

    def origin(self):
        return self.x == 0 and self.y == 0


class Particle:
    def __init__(self, pos, vel, hits):
        self.pos = pos
        self.vel = vel
        self.hits = hits

    def advance(self, target):
        p = self.pos.plus(self.vel)
        p = p.wrap(1000)
        v = self.vel
        h = self.hits
        if p.near(target):
            h = h + 1
            v = v.flip()
        return Particle(p, v, h)

    def score(self):
        return self.pos.key() + self.hits * self.vel.dot(self.vel)


n = 100
steps = 2000
target = Point(500, 500)
ps = []
for i in range(1, n + 1):
    a = i * 37 % 1000
    b = i * 91 % 1000
    c = i * 13 % 17 + 1
    d = i * 7 % 19 + 1
    ps.append(Particle(Point(a, b), Point(c, d), 0))
for _ in range(steps):
    for i in range(n):
        p = ps[i]
        ps[i] = p.advance(target)
total = 0
for p in ps:
    total = total + p.score()
print(total)
