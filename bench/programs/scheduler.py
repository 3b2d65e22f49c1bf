# A task scheduler: task objects with methods, a run queue and messages.
from collections import deque


class Task:
    def __init__(self, id, priority, remaining, state):
        self.id = id
        self.priority = priority
        self.remaining = remaining
        self.state = state
        self.inbox = []
        self.received = 0
        self.sent = 0

    def done(self):
        return self.remaining <= 0

    def deliver(self, value):
        self.inbox.append(value)

    def step(self, sched):
        if self.inbox:
            for m in self.inbox:
                self.received += m
            self.inbox.clear()
        self.state = (self.state * 31 + self.id) % 1000003
        self.remaining -= 1
        if self.state % 7 == 0:
            sched.send(self.state % sched.count() + 1, self.state % 100)
            self.sent += 1

    def run_slice(self, sched):
        for _ in range(self.priority):
            if self.done():
                break
            self.step(sched)
        return not self.done()


class Scheduler:
    def __init__(self):
        self.tasks = []
        self.queue = deque()
        self.switches = 0
        self.dropped = 0

    def count(self):
        return len(self.tasks)

    def spawn(self, task):
        self.tasks.append(task)
        self.queue.append(task)

    def send(self, target, value):
        task = self.tasks[target - 1]
        if task.done():
            self.dropped += 1
        else:
            task.deliver(value)

    def run(self):
        while self.queue:
            task = self.queue.popleft()
            self.switches += 1
            if task.run_slice(self):
                self.queue.append(task)


scheduler = Scheduler()
for i in range(1, 401):
    scheduler.spawn(Task(i, i % 4 + 1, 3000 + i * 37 % 4000, i))
scheduler.run()

received = sum(t.received for t in scheduler.tasks)
sent = sum(t.sent for t in scheduler.tasks)
print(scheduler.switches, sent, received, scheduler.dropped)
