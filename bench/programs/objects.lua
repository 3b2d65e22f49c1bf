-- Objects: 100 particles over 2,000 steps, each step making two points (eight methods)
-- and a particle (two) and calling their methods; the old ones are dropped.
local Point = {}
Point.__index = Point

local function point(x, y)
  return setmetatable({x = x, y = y}, Point)
end

function Point:plus(p) return point(self.x + p.x, self.y + p.y) end
function Point:times(k) return point(self.x * k, self.y * k) end
function Point:wrap(n) return point(self.x % n, self.y % n) end
function Point:flip() return point(self.y, self.x) end
function Point:dot(p) return self.x * p.x + self.y * p.y end
function Point:key() return self.x * 1000 + self.y end
function Point:near(p) return math.abs(self.x - p.x) < 60 and math.abs(self.y - p.y) < 60 end
function Point:origin() return self.x == 0 and self.y == 0 end

local Particle = {}
Particle.__index = Particle

local function particle(pos, vel, hits)
  return setmetatable({pos = pos, vel = vel, hits = hits}, Particle)
end

function Particle:advance(target)
  local p = self.pos:plus(self.vel)
  p = p:wrap(1000)
  local v = self.vel
  local h = self.hits
  if p:near(target) then
    h = h + 1
    v = v:flip()
  end
  return particle(p, v, h)
end

function Particle:score() return self.pos:key() + self.hits * self.vel:dot(self.vel) end

local n = 100
local steps = 2000
local target = point(500, 500)
local ps = {}
for i = 1, n do
  local a = i * 37 % 1000
  local b = i * 91 % 1000
  local c = i * 13 % 17 + 1
  local d = i * 7 % 19 + 1
  ps[i] = particle(point(a, b), point(c, d), 0)
end
for _ = 1, steps do
  for i = 1, n do
    ps[i] = ps[i]:advance(target)
  end
end
local total = 0
for i = 1, n do total = total + ps[i]:score() end
print(total)
