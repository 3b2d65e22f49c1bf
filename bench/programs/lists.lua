-- Recursive lists: cons cells as pairs, built, mapped, filtered, reversed and sorted.

-- A list is nil (empty) or a pair {first, rest}.
local function cons(value, rest)
  return {value, rest}
end

-- n pseudo-random values below 1000.
local function numbers(n, seed)
  if n == 0 then return nil end
  return cons(seed % 1000, numbers(n - 1, (seed * 75 + 74) % 65537))
end

local function count(list)
  if list == nil then return 0 end
  return 1 + count(list[2])
end

local function total(list)
  if list == nil then return 0 end
  return list[1] + total(list[2])
end

local function map_list(f, list)
  if list == nil then return nil end
  return cons(f(list[1]), map_list(f, list[2]))
end

local function keep(test, list)
  if list == nil then return nil end
  if test(list[1]) then return cons(list[1], keep(test, list[2])) end
  return keep(test, list[2])
end

local function reverse_onto(list, acc)
  if list == nil then return acc end
  return reverse_onto(list[2], cons(list[1], acc))
end

-- Splits a list into two of alternate values.
local function halves(list)
  local a, b = nil, nil
  while list ~= nil do
    a = cons(list[1], a)
    list = list[2]
    if list ~= nil then
      b = cons(list[1], b)
      list = list[2]
    end
  end
  return a, b
end

local function merge(a, b)
  if a == nil then return b end
  if b == nil then return a end
  if a[1] <= b[1] then return cons(a[1], merge(a[2], b)) end
  return cons(b[1], merge(a, b[2]))
end

local function sort_list(list)
  if list == nil or list[2] == nil then return list end
  local a, b = halves(list)
  return merge(sort_list(a), sort_list(b))
end

local function nth(list, n)
  if n == 1 then return list[1] end
  return nth(list[2], n - 1)
end

local checksum, sorted = 0, nil
for trial = 1, 500 do
  local list = numbers(400, trial)
  local doubled = map_list(function(x) return x * 2 + 1 end, list)
  local odd = keep(function(x) return x % 2 == 1 end, list)
  sorted = sort_list(list)
  local backwards = reverse_onto(sorted, nil)
  checksum = (checksum + count(list) + total(doubled) + count(odd)
              + nth(sorted, 200) + nth(backwards, 1)) % 1000000
end
print(checksum .. " " .. nth(sorted, 1) .. " " .. nth(sorted, 400))
