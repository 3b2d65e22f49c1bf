# Sorting 200,000 short strings.
import os, time
scale = float(os.environ.get("KAZ_BENCH_SCALE") or 1.0)
n = int(200000 * scale)
letters = "abcdefghijklmnopqrstuvwxyz"
texts = []
x = 1
for i in range(n):
    x = (x * 75 + 74) % 65537
    texts.append(letters[x % 26] + str(x) + letters[(x >> 5) % 26])
t = time.perf_counter()
for _ in range(5):
    s = sorted(texts)
print("op-time:", time.perf_counter() - t)
print(len(s), s[0], s[((n + 1) >> 1) - 1], s[-1])
