# load of a JSON document (the text read before the clock starts).
import json, os, time
os.chdir(os.environ["KAZ_BENCH_DATA"])
with open("data.json", encoding="utf-8") as f:
    text = f.read()
t = time.perf_counter()
doc = json.loads(text)
print("op-time:", time.perf_counter() - t)
r = doc["records"][-1]
print(len(doc["records"]), r["id"], r["name"], len(r["tags"]))
