#!/usr/bin/env python3
"""Builds a synthetic office for the benchmarks: one directory per client,
one per year in it, and twelve monthly ledger files rrrrK880.mm in each, of
FEWEST to MOST entries of 400 bytes (a fixed seed), dated in their month
but for one file in twenty, which holds the next month's entries as after
a copy; beside them, unless --no-extras, a .bak file per year that a scan
must pass over.

usage: office.py TREE CLIENTS YEARS MOST [--fewest N] [--no-extras]
"""
import argparse
import os
import random
import struct

ap = argparse.ArgumentParser()
ap.add_argument("tree")
ap.add_argument("clients", type=int)
ap.add_argument("years", type=int)
ap.add_argument("most", type=int)
ap.add_argument("--fewest", type=int, default=50)
ap.add_argument("--no-extras", action="store_true")
a = ap.parse_args()
tree, clients, years, most = a.tree, a.clients, a.years, a.most

rnd = random.Random(12)
# One block of entries with random bytes for each period met, dated in
# that period; each file takes a slice of one.
blocks = {}
def block(month, year):
    if (month, year) not in blocks:
        data = bytearray(rnd.randbytes(most * 400))
        for i in range(most):
            for k, off in enumerate((10, 14, 18, 22)):
                p = i * 400 + off
                data[p:p + 4] = struct.pack("<BBH", (i + k) % 28 + 1, month,
                                            year)
            data[i * 400 + 26:i * 400 + 30] = b"\0\0\0\0"
        blocks[(month, year)] = bytes(data)
    return blocks[(month, year)]
files = entries = 0
for c in range(clients):
    for y in range(2008, 2008 + years):
        for m in range(1, 13):
            n = rnd.randint(a.fewest, most)
            month = m % 12 + 1 if rnd.random() < 0.05 else m
            data = block(month, y)[:n * 400]
            d = os.path.join(tree, "klient%02d" % c, str(y))
            os.makedirs(d, exist_ok=True)
            with open(os.path.join(d, "%dK880.%d" % (y, m)), "wb") as f:
                f.write(data)
            files += 1
            entries += n
        if not a.no_extras:
            with open(os.path.join(d, "%dK880.%d.bak" % (y, 12)), "wb") as f:
                f.write(data[:400])
print("office:  %d clients x %d years x 12 months = %d files, %d entries, "
      "%.0f MB" % (clients, years, files, entries, entries * 400 / 1e6))
