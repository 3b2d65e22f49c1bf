# A JSON parser written in Python: recursive descent over the characters of a text.


class ParseError(Exception):
    pass


class Parser:
    def __init__(self):
        self.text = ""
        self.pos = 0

    def fail(self, message):
        raise ParseError(f"{message} at {self.pos}")

    def peek(self):
        return self.text[self.pos] if self.pos < len(self.text) else None

    def skip_space(self):
        while self.pos < len(self.text) and self.text[self.pos] in " \t\n\r":
            self.pos += 1

    def expect(self, c):
        self.skip_space()
        if self.peek() != c:
            self.fail("expected " + c)
        self.pos += 1

    def parse_text(self, source):
        self.text = source
        self.pos = 0
        value = self.parse_value()
        self.skip_space()
        if self.pos < len(self.text):
            self.fail("trailing characters")
        return value

    def parse_value(self):
        self.skip_space()
        c = self.peek()
        if c == "{":
            return self.parse_object()
        if c == "[":
            return self.parse_array()
        if c == '"':
            return self.parse_string()
        if c == "t":
            return self.parse_literal("true", True)
        if c == "f":
            return self.parse_literal("false", False)
        if c == "n":
            return self.parse_literal("null", None)
        return self.parse_number()

    def parse_object(self):
        self.pos += 1
        obj = {}
        self.skip_space()
        if self.peek() == "}":
            self.pos += 1
            return obj
        while True:
            self.skip_space()
            key = self.parse_string()
            self.expect(":")
            obj[key] = self.parse_value()
            self.skip_space()
            if self.peek() == ",":
                self.pos += 1
            else:
                self.expect("}")
                break
        return obj

    def parse_array(self):
        self.pos += 1
        array = []
        self.skip_space()
        if self.peek() == "]":
            self.pos += 1
            return array
        while True:
            array.append(self.parse_value())
            self.skip_space()
            if self.peek() == ",":
                self.pos += 1
            else:
                self.expect("]")
                break
        return array

    ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "b": "\b", "f": "\f"}

    def parse_string(self):
        if self.peek() != '"':
            self.fail("expected a string")
        self.pos += 1
        out = []
        while True:
            c = self.peek()
            self.pos += 1
            if c is None:
                self.fail("unterminated string")
            elif c == '"':
                break
            elif c == "\\":
                c = self.peek()
                self.pos += 1
                if c == "u":
                    code = 0
                    for _ in range(4):
                        code = code * 16 + self.hex_digit(self.peek())
                        self.pos += 1
                    out.append(chr(code))
                else:
                    out.append(self.ESCAPES.get(c, c))
            else:
                out.append(c)
        return "".join(out)

    def hex_digit(self, c):
        if c is not None:
            if "0" <= c <= "9":
                return ord(c) - ord("0")
            if "a" <= c <= "f":
                return ord(c) - ord("a") + 10
            if "A" <= c <= "F":
                return ord(c) - ord("A") + 10
        self.fail("bad hex digit")

    def is_digit(self, c):
        return c is not None and "0" <= c <= "9"

    def parse_number(self):
        start = self.pos
        is_float = False
        if self.peek() == "-":
            self.pos += 1
        if not self.is_digit(self.peek()):
            self.fail("unexpected character")
        while self.is_digit(self.peek()):
            self.pos += 1
        if self.peek() == ".":
            is_float = True
            self.pos += 1
            while self.is_digit(self.peek()):
                self.pos += 1
        if self.peek() in ("e", "E"):
            is_float = True
            self.pos += 1
            if self.peek() in ("+", "-"):
                self.pos += 1
            while self.is_digit(self.peek()):
                self.pos += 1
        if is_float:
            return float(self.text[start:self.pos])
        return int(self.text[start:self.pos])

    def parse_literal(self, word, value):
        if self.text[self.pos:self.pos + len(word)] != word:
            self.fail("unexpected word")
        self.pos += len(word)
        return value


class Stats:
    """Counts what a parsed document holds."""

    def __init__(self):
        self.objects = self.arrays = self.strings = self.chars = 0
        self.integers = 0
        self.floats = 0.0
        self.trues = self.falses = self.nulls = 0

    def walk(self, value):
        if isinstance(value, dict):
            self.objects += 1
            for key, item in value.items():
                self.chars += len(key)
                self.walk(item)
        elif isinstance(value, list):
            self.arrays += 1
            for item in value:
                self.walk(item)
        elif isinstance(value, str):
            self.strings += 1
            self.chars += len(value)
        elif value is True:
            self.trues += 1
        elif value is False:
            self.falses += 1
        elif isinstance(value, int):
            self.integers += value
        elif isinstance(value, float):
            self.floats += value
        elif value is None:
            self.nulls += 1


# The document: an array of records of every kind of value.
parts = ["[\n"]
for i in range(1, 2001):
    if i > 1:
        parts.append(",\n")
    parts.append(
        f'  {{"id": {i}'
        f', "name": "item {i}", "score": {i * 37 % 1000 - 500}'
        f', "ratio": {i % 100}.{["0", "25", "5", "75"][i % 4]}'
        f', "active": {"true" if i % 3 > 0 else "false"}'
        f', "parent": {"null" if i % 5 == 0 else i // 5 + 1}'
        f', "tags": ["t{i % 7}", "t{i % 11}", "\\"quoted\\" \\\\ \\/ \\t\\n\\u0041"]'
        f', "point": {{"x": {i % 640}, "y": {i % 480}, "z": [], "w": {{}}}}'
        "}")
parts.append("\n]\n")
doc = "".join(parts)

parser = Parser()
stats = Stats()
for _ in range(10):
    value = parser.parse_text(doc)
    stats.walk(value)
last_record = value[-1]
print(len(doc), stats.objects, stats.arrays, stats.strings, stats.chars, stats.integers,
      int(stats.floats * 4), stats.trues, stats.falses, stats.nulls,
      last_record["name"], len(value))
