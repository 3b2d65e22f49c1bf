# replace/all of a word in a 10 MB text.
import os, time
scale = float(os.environ.get("KAZ_BENCH_SCALE") or 1.0)
n = int(227000 * scale)
text = "the quick brown fox jumps over the lazy dog " * n
t = time.perf_counter()
text = text.replace("fox", "cat!")
print("op-time:", time.perf_counter() - t)
print(len(text), text[100:120], text[-30:-10])
