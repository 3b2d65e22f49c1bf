-- A task scheduler: task objects with methods, a run queue and messages.
local Task = {}
Task.__index = Task

function Task.new(id, priority, remaining, state)
  return setmetatable({id = id, priority = priority, remaining = remaining, state = state,
                       inbox = {}, received = 0, sent = 0}, Task)
end

function Task:done()
  return self.remaining <= 0
end

function Task:deliver(value)
  local inbox = self.inbox
  inbox[#inbox + 1] = value
end

function Task:step(sched)
  if #self.inbox > 0 then
    for _, m in ipairs(self.inbox) do
      self.received = self.received + m
    end
    self.inbox = {}
  end
  self.state = (self.state * 31 + self.id) % 1000003
  self.remaining = self.remaining - 1
  if self.state % 7 == 0 then
    sched:send(self.state % sched:count() + 1, self.state % 100)
    self.sent = self.sent + 1
  end
end

function Task:run_slice(sched)
  for _ = 1, self.priority do
    if self:done() then break end
    self:step(sched)
  end
  return not self:done()
end

local Scheduler = {}
Scheduler.__index = Scheduler

function Scheduler.new()
  return setmetatable({tasks = {}, queue = {}, head = 1, tail = 0, switches = 0, dropped = 0},
                      Scheduler)
end

function Scheduler:count()
  return #self.tasks
end

function Scheduler:spawn(task)
  self.tasks[#self.tasks + 1] = task
  self:enqueue(task)
end

function Scheduler:enqueue(task)
  self.tail = self.tail + 1
  self.queue[self.tail] = task
end

function Scheduler:dequeue()
  local task = self.queue[self.head]
  self.queue[self.head] = nil
  self.head = self.head + 1
  return task
end

function Scheduler:send(target, value)
  local task = self.tasks[target]
  if task:done() then
    self.dropped = self.dropped + 1
  else
    task:deliver(value)
  end
end

function Scheduler:run()
  while self.head <= self.tail do
    local task = self:dequeue()
    self.switches = self.switches + 1
    if task:run_slice(self) then self:enqueue(task) end
  end
end

local scheduler = Scheduler.new()
for i = 1, 400 do
  scheduler:spawn(Task.new(i, i % 4 + 1, 3000 + i * 37 % 4000, i))
end
scheduler:run()

local received, sent = 0, 0
for _, t in ipairs(scheduler.tasks) do
  received = received + t.received
  sent = sent + t.sent
end
print(scheduler.switches .. " " .. sent .. " " .. received .. " " .. scheduler.dropped)
