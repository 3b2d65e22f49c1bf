# Splitting 10 MB of text into words with a regular expression.
import os, re, time
scale = float(os.environ.get("KAZ_BENCH_SCALE") or 1.0)
n = int(1900000 * scale)
vocabulary = ["lorem", "Ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit", "sed",
              "do", "eiusmod", "tempor", "incididunt", "ut", "labore", "et"]
separators = [" ", " ", " ", ", ", ". ", " (", ") ", "; ", " - ", "\n"]
parts = []
x = 7
for i in range(n):
    x = (x * 75 + 74) % 65537
    parts.append(vocabulary[x % 16])
    parts.append(separators[(x >> 4) % 10])
text = "".join(parts)
t = time.perf_counter()
words = re.findall(r"[A-Za-z]+", text)
print("op-time:", time.perf_counter() - t)
print(len(text), len(words), words[-1], sum(len(w) for w in words))
