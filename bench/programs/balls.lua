-- Bouncing balls: ball objects with float positions and velocities, moved by methods.
local Ball = {}
Ball.__index = Ball

function Ball.new(x, y, vx, vy, radius)
  return setmetatable({x = x, y = y, vx = vx, vy = vy, radius = radius, bounces = 0}, Ball)
end

function Ball:move(dt, gravity)
  self.vy = self.vy + gravity * dt
  self.x = self.x + self.vx * dt
  self.y = self.y + self.vy * dt
end

function Ball:bounce(width, height)
  if self.x < self.radius then
    self.x = self.radius - self.x + self.radius
    self.vx = -self.vx
    self.bounces = self.bounces + 1
  end
  if self.x > width - self.radius then
    self.x = (width - self.radius) * 2 - self.x
    self.vx = -self.vx
    self.bounces = self.bounces + 1
  end
  if self.y < self.radius then
    self.y = self.radius - self.y + self.radius
    self.vy = -(self.vy * 0.9)
    self.bounces = self.bounces + 1
  end
  if self.y > height - self.radius then
    self.y = (height - self.radius) * 2 - self.y
    self.vy = -self.vy
    self.bounces = self.bounces + 1
  end
end

function Ball:energy()
  return (self.vx * self.vx + self.vy * self.vy) / 2
end

local World = {}
World.__index = World

function World.new()
  return setmetatable({width = 640.0, height = 480.0, gravity = -9.81, balls = {}, seed = 42},
                      World)
end

-- A pseudo-random integer in [0, n): the same sequence in every language.
function World:random_below(n)
  self.seed = (self.seed * 75 + 74) % 65537
  return self.seed % n
end

function World:populate(count)
  for _ = 1, count do
    local radius = 2.0 + self:random_below(8)
    local x = radius + self:random_below(600)
    local y = radius + self:random_below(440)
    local vx = self:random_below(200) - 100.0
    local vy = self:random_below(200) - 100.0
    self.balls[#self.balls + 1] = Ball.new(x, y, vx, vy, radius)
  end
end

function World:step(dt)
  for _, b in ipairs(self.balls) do
    b:move(dt, self.gravity)
    b:bounce(self.width, self.height)
  end
end

function World:total_bounces()
  local n = 0
  for _, b in ipairs(self.balls) do n = n + b.bounces end
  return n
end

function World:total_energy()
  local e = 0.0
  for _, b in ipairs(self.balls) do e = e + b:energy() end
  return e
end

local world = World.new()
world:populate(400)
for _ = 1, 8000 do world:step(0.01) end
print(world:total_bounces() .. " " .. math.floor(world:total_energy()))
