# Loading a 20 MB JSON document and saving it again. The files differ a little (small floats
# are spelled out by to-json, in exponent form by Python), so the record count is what both
# print.
import json

with open("data.json", encoding="utf-8") as f:
    doc = json.load(f)
with open("out.json", "w", encoding="utf-8") as f:
    json.dump(doc, f, ensure_ascii=False, separators=(",", ":"))
print(len(doc["records"]))
