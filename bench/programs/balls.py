# Bouncing balls: ball objects with float positions and velocities, moved by methods.


class Ball:
    def __init__(self, x, y, vx, vy, radius):
        self.x = x
        self.y = y
        self.vx = vx
        self.vy = vy
        self.radius = radius
        self.bounces = 0

    def move(self, dt, gravity):
        self.vy = self.vy + gravity * dt
        self.x = self.x + self.vx * dt
        self.y = self.y + self.vy * dt

    def bounce(self, width, height):
        if self.x < self.radius:
            self.x = self.radius - self.x + self.radius
            self.vx = -self.vx
            self.bounces += 1
        if self.x > width - self.radius:
            self.x = (width - self.radius) * 2 - self.x
            self.vx = -self.vx
            self.bounces += 1
        if self.y < self.radius:
            self.y = self.radius - self.y + self.radius
            self.vy = -(self.vy * 0.9)
            self.bounces += 1
        if self.y > height - self.radius:
            self.y = (height - self.radius) * 2 - self.y
            self.vy = -self.vy
            self.bounces += 1

    def energy(self):
        return (self.vx * self.vx + self.vy * self.vy) / 2


class World:
    def __init__(self):
        self.width = 640.0
        self.height = 480.0
        self.gravity = -9.81
        self.balls = []
        self.seed = 42

    def random_below(self, n):
        """A pseudo-random integer in [0, n): the same sequence in every language."""
        self.seed = (self.seed * 75 + 74) % 65537
        return self.seed % n

    def populate(self, count):
        for _ in range(count):
            radius = float(2 + self.random_below(8))
            x = float(radius + self.random_below(600))
            y = float(radius + self.random_below(440))
            vx = float(self.random_below(200) - 100)
            vy = float(self.random_below(200) - 100)
            self.balls.append(Ball(x, y, vx, vy, radius))

    def step(self, dt):
        for b in self.balls:
            b.move(dt, self.gravity)
            b.bounce(self.width, self.height)

    def total_bounces(self):
        return sum(b.bounces for b in self.balls)

    def total_energy(self):
        e = 0.0
        for b in self.balls:
            e += b.energy()
        return e


world = World()
world.populate(400)
for _ in range(8000):
    world.step(0.01)
print(world.total_bounces(), int(world.total_energy()))
