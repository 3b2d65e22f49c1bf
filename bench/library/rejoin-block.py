# A list of a million strings made by concatenation in a loop.
import os, time
scale = float(os.environ.get("KAZ_BENCH_SCALE") or 1.0)
n = int(1000000 * scale)
t = time.perf_counter()
b = []
for i in range(1, n + 1):
    b.append("s" + str(i))
print("op-time:", time.perf_counter() - t)
print(len(b), b[-1], sum(len(s) for s in b))
