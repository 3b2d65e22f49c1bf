-- A JSON parser written in Lua: recursive descent over the characters of a text.

-- Objects and arrays are tables told apart by their metatables; null is a value of its own.
local Object = {}
local Array = {}
local null = setmetatable({}, {__tostring = function() return "null" end})

local Parser = {}
Parser.__index = Parser

function Parser.new()
  return setmetatable({text = "", pos = 1}, Parser)
end

function Parser:fail(message)
  error(message .. " at " .. self.pos)
end

function Parser:peek()
  return self.text:sub(self.pos, self.pos)
end

local space = {[" "] = true, ["\t"] = true, ["\n"] = true, ["\r"] = true}

function Parser:skip_space()
  while space[self.text:sub(self.pos, self.pos)] do
    self.pos = self.pos + 1
  end
end

function Parser:expect(c)
  self:skip_space()
  if self:peek() ~= c then self:fail("expected " .. c) end
  self.pos = self.pos + 1
end

function Parser:parse_text(source)
  self.text = source
  self.pos = 1
  local value = self:parse_value()
  self:skip_space()
  if self.pos <= #self.text then self:fail("trailing characters") end
  return value
end

function Parser:parse_value()
  self:skip_space()
  local c = self:peek()
  if c == "{" then return self:parse_object()
  elseif c == "[" then return self:parse_array()
  elseif c == '"' then return self:parse_string()
  elseif c == "t" then return self:parse_literal("true", true)
  elseif c == "f" then return self:parse_literal("false", false)
  elseif c == "n" then return self:parse_literal("null", null)
  else return self:parse_number()
  end
end

function Parser:parse_object()
  self.pos = self.pos + 1
  local object = setmetatable({}, Object)
  self:skip_space()
  if self:peek() == "}" then
    self.pos = self.pos + 1
    return object
  end
  while true do
    self:skip_space()
    local key = self:parse_string()
    self:expect(":")
    object[key] = self:parse_value()
    self:skip_space()
    if self:peek() == "," then
      self.pos = self.pos + 1
    else
      self:expect("}")
      break
    end
  end
  return object
end

function Parser:parse_array()
  self.pos = self.pos + 1
  local array = setmetatable({}, Array)
  self:skip_space()
  if self:peek() == "]" then
    self.pos = self.pos + 1
    return array
  end
  while true do
    array[#array + 1] = self:parse_value()
    self:skip_space()
    if self:peek() == "," then
      self.pos = self.pos + 1
    else
      self:expect("]")
      break
    end
  end
  return array
end

local escapes = {n = "\n", t = "\t", r = "\r", b = "\b", f = "\f"}

function Parser:parse_string()
  if self:peek() ~= '"' then self:fail("expected a string") end
  self.pos = self.pos + 1
  local out = {}
  while true do
    local c = self:peek()
    self.pos = self.pos + 1
    if c == "" then
      self:fail("unterminated string")
    elseif c == '"' then
      break
    elseif c == "\\" then
      c = self:peek()
      self.pos = self.pos + 1
      if c == "u" then
        local code = 0
        for _ = 1, 4 do
          code = code * 16 + self:hex_digit(self:peek())
          self.pos = self.pos + 1
        end
        out[#out + 1] = utf8.char(code)
      else
        out[#out + 1] = escapes[c] or c
      end
    else
      out[#out + 1] = c
    end
  end
  return table.concat(out)
end

function Parser:hex_digit(c)
  if c >= "0" and c <= "9" then return c:byte() - 48 end
  if c >= "a" and c <= "f" then return c:byte() - 97 + 10 end
  if c >= "A" and c <= "F" then return c:byte() - 65 + 10 end
  self:fail("bad hex digit")
end

local function is_digit(c)
  return c ~= "" and c >= "0" and c <= "9"
end

function Parser:parse_number()
  local start = self.pos
  if self:peek() == "-" then self.pos = self.pos + 1 end
  if not is_digit(self:peek()) then self:fail("unexpected character") end
  while is_digit(self:peek()) do self.pos = self.pos + 1 end
  if self:peek() == "." then
    self.pos = self.pos + 1
    while is_digit(self:peek()) do self.pos = self.pos + 1 end
  end
  local c = self:peek()
  if c == "e" or c == "E" then
    self.pos = self.pos + 1
    c = self:peek()
    if c == "+" or c == "-" then self.pos = self.pos + 1 end
    while is_digit(self:peek()) do self.pos = self.pos + 1 end
  end
  return tonumber(self.text:sub(start, self.pos - 1))
end

function Parser:parse_literal(word, value)
  if self.text:sub(self.pos, self.pos + #word - 1) ~= word then self:fail("unexpected word") end
  self.pos = self.pos + #word
  return value
end

-- Counts what a parsed document holds.
local Stats = {}
Stats.__index = Stats

function Stats.new()
  return setmetatable({objects = 0, arrays = 0, strings = 0, chars = 0, integers = 0,
                       floats = 0.0, trues = 0, falses = 0, nulls = 0}, Stats)
end

function Stats:walk(value)
  local kind = type(value)
  if value == null then
    self.nulls = self.nulls + 1
  elseif kind == "table" and getmetatable(value) == Object then
    self.objects = self.objects + 1
    for key, item in pairs(value) do
      self.chars = self.chars + #key
      self:walk(item)
    end
  elseif kind == "table" then
    self.arrays = self.arrays + 1
    for _, item in ipairs(value) do self:walk(item) end
  elseif kind == "string" then
    self.strings = self.strings + 1
    self.chars = self.chars + #value
  elseif kind == "number" then
    if math.type(value) == "integer" then
      self.integers = self.integers + value
    else
      self.floats = self.floats + value
    end
  elseif value == true then
    self.trues = self.trues + 1
  elseif value == false then
    self.falses = self.falses + 1
  end
end

-- The document: an array of records of every kind of value.
local parts = {"[\n"}
local fractions = {"0", "25", "5", "75"}
for i = 1, 2000 do
  if i > 1 then parts[#parts + 1] = ",\n" end
  parts[#parts + 1] = table.concat({
    '  {"id": ', i,
    ', "name": "item ', i, '", "score": ', i * 37 % 1000 - 500,
    ', "ratio": ', i % 100, ".", fractions[i % 4 + 1],
    ', "active": ', i % 3 > 0 and "true" or "false",
    ', "parent": ', i % 5 == 0 and "null" or i // 5 + 1,
    ', "tags": ["t', i % 7, '", "t', i % 11, '", "\\"quoted\\" \\\\ \\/ \\t\\n\\u0041"]',
    ', "point": {"x": ', i % 640, ', "y": ', i % 480, ', "z": [], "w": {}}',
    "}"})
end
parts[#parts + 1] = "\n]\n"
local doc = table.concat(parts)

local parser = Parser.new()
local stats = Stats.new()
local value
for _ = 1, 10 do
  value = parser:parse_text(doc)
  stats:walk(value)
end
local last_record = value[#value]
print(table.concat({#doc, stats.objects, stats.arrays, stats.strings, stats.chars, stats.integers,
                    math.floor(stats.floats * 4), stats.trues, stats.falses, stats.nulls,
                    last_record.name, #value}, " "))
