# Reading a 20 MB CSV file and writing it again. The files differ a little (to-csv also quotes
# values holding a space, which Python's writer cannot), so the row count is what both print.
import csv

with open("data.csv", encoding="utf-8", newline="") as f:
    rows = list(csv.reader(f))
with open("out.csv", "w", encoding="utf-8", newline="") as f:
    csv.writer(f, lineterminator="\n").writerows(rows)
print(len(rows))
