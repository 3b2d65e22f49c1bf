# Binary encoding of a list of a million mixed values (pickle).
import os, pickle, time
scale = float(os.environ.get("KAZ_BENCH_SCALE") or 1.0)
n = int(1000000 * scale)
values = []
x = 3
for i in range(n):
    x = (x * 75 + 74) % 65537
    k = x % 5
    values.append(x if k == 0 else x / 7.0 if k == 1 else "v" + str(x) if k == 2
                  else x % 2 == 0 if k == 3 else None)
t = time.perf_counter()
data = pickle.dumps(values)
print("op-time:", time.perf_counter() - t)
print(len(values), "true" if pickle.loads(data) == values else "false")
