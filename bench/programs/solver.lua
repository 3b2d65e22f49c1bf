-- A constraint solver: N queens by forward checking over variable objects.
local Variable = {}
Variable.__index = Variable

function Variable.new(column, n)
  local counts = {}    -- per row, how many placed queens rule it out
  for i = 1, n do counts[i] = 0 end
  return setmetatable({column = column, size = n, counts = counts, free = n, value = nil},
                      Variable)
end

function Variable:allows(row)
  return self.counts[row] == 0
end

-- A queen placed (delta 1) or taken back (delta -1) attacks this row.
function Variable:mark(row, delta)
  if row >= 1 and row <= self.size then
    local c = self.counts[row]
    if c == 0 then self.free = self.free - 1 end
    c = c + delta
    self.counts[row] = c
    if c == 0 then self.free = self.free + 1 end
  end
end

local Solver = {}
Solver.__index = Solver

function Solver.new(n)
  local vars = {}
  for i = 1, n do vars[i] = Variable.new(i, n) end
  return setmetatable({n = n, vars = vars, solutions = 0, nodes = 0, first_solution = nil}, Solver)
end

-- Rules out (delta 1) or lets back in (delta -1) the rows that a queen
-- at column k, row r attacks in the later columns; true when one has none left.
function Solver:propagate(k, r, delta)
  local wiped = false
  for j = 1, self.n - k do
    local v = self.vars[k + j]
    v:mark(r, delta)
    v:mark(r - j, delta)
    v:mark(r + j, delta)
    if v.free == 0 then wiped = true end
  end
  return wiped
end

function Solver:solve(k)
  if k > self.n then
    self.solutions = self.solutions + 1
    if not self.first_solution then
      self.first_solution = {}
      for i, v in ipairs(self.vars) do self.first_solution[i] = v.value end
    end
    return
  end
  local v = self.vars[k]
  for row = 1, self.n do
    if v:allows(row) then
      self.nodes = self.nodes + 1
      v.value = row
      if not self:propagate(k, row, 1) then self:solve(k + 1) end
      self:propagate(k, row, -1)
    end
  end
  v.value = nil
end

local counts, nodes, board = {}, 0, nil
for size = 1, 11 do
  board = Solver.new(size)
  board:solve(1)
  counts[#counts + 1] = board.solutions
  nodes = nodes + board.nodes
end
print(table.concat(counts, " ") .. " " .. nodes .. " " .. table.concat(board.first_solution, " "))
