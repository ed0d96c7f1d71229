"""What a run does to the bytes of the monthly file."""
import os
import random
import struct
import subprocess
import unittest

import harness
from harness import (DATE_OFFSETS, ENTRY_SIZE, TempDirCase, conversion,
                     date_bytes, ledger, make_entry, restamped)

C = {"LC_ALL": "C"}


def random_entry(rnd):
    """Random bytes throughout; each date empty, day-only, day 0 with a
    month or year, or fully random."""
    entry = bytearray(rnd.getrandbits(8) for _ in range(ENTRY_SIZE))
    for offset in DATE_OFFSETS:
        kind = rnd.randrange(5)
        if kind == 0:
            entry[offset:offset + 4] = b"\0\0\0\0"
        elif kind == 1:
            entry[offset:offset + 4] = date_bytes(rnd.randrange(1, 256), 0, 0)
        elif kind == 2:
            entry[offset:offset + 4] = date_bytes(0, rnd.randrange(256),
                                                  rnd.randrange(65536))
    return bytes(entry)


class EntriesAndTail(TempDirCase):
    def test_short_file_holds_no_entry(self):
        for size in (0, 1, 399):
            with self.subTest(size=size):
                data = bytes(random.Random(size).getrandbits(8)
                             for _ in range(size))
                self.write("2008K880.6", data)
                rc, out = self.run_tool("2008K880.6", env=C)
                self.assertEqual(out, conversion("2008K880.6", 0))
                self.assertEqual(rc, 0)
                self.assertEqual(self.read("2008K880.6"), data)

    def test_tail_past_the_last_entry_is_never_touched(self):
        rnd = random.Random(7)
        for count, tail in ((1, 0), (2, 200), (3, 399)):
            with self.subTest(count=count, tail=tail):
                entries = ledger(count, month=7)
                rest = bytes(rnd.getrandbits(8) for _ in range(tail))
                self.write("2008K880.6", entries + rest)
                rc, out = self.run_tool("2008K880.6", env=C)
                self.assertEqual(out, conversion("2008K880.6", count))
                self.assertEqual(rc, 0)
                after = self.read("2008K880.6")
                self.assertEqual(len(after), len(entries) + tail)
                self.assertEqual(after[len(entries):], rest)
                for i in range(count):
                    e = entries[i * ENTRY_SIZE:(i + 1) * ENTRY_SIZE]
                    self.assertEqual(
                        after[i * ENTRY_SIZE:(i + 1) * ENTRY_SIZE],
                        restamped(e, 6, 2008))

    def test_random_entries_pass_through_around_the_dates(self):
        rnd = random.Random(2008)
        entries = [random_entry(rnd) for _ in range(200)]
        self.write("1999K880.12", b"".join(entries))
        rc, out = self.run_tool("1999K880.12", env=C)
        self.assertEqual(out, conversion("1999K880.12", 200))
        self.assertEqual(rc, 0)
        after = self.read("1999K880.12")
        for i, e in enumerate(entries):
            self.assertEqual(after[i * ENTRY_SIZE:(i + 1) * ENTRY_SIZE],
                             restamped(e, 12, 1999), "entry %d" % i)

    def test_output_redirected_to_a_file(self):
        # A log file gets the same bytes as a pipe, dots and all.
        before = ledger(1234, month=7) + b"tail"
        self.write("2008K880.6", before)
        with open(self.path("log"), "wb") as log:
            rc = subprocess.run(
                harness.command(["2008K880.6"]), cwd=self.dir,
                env=dict(os.environ, **C), stdout=log,
                stdin=subprocess.DEVNULL, timeout=60,
                stderr=subprocess.DEVNULL if harness.RUNNER else None
            ).returncode
        self.assertEqual(self.read("log"), conversion("2008K880.6", 1234))
        self.assertEqual(rc, 0)
        after = self.read("2008K880.6")
        for i in range(1234):
            e = before[i * ENTRY_SIZE:(i + 1) * ENTRY_SIZE]
            self.assertEqual(after[i * ENTRY_SIZE:(i + 1) * ENTRY_SIZE],
                             restamped(e, 6, 2008), "entry %d" % i)
        self.assertEqual(after[-4:], b"tail")

    def test_second_run_changes_no_byte(self):
        self.write("2008K880.6", ledger(5, month=7) + b"tail")
        self.run_tool("2008K880.6", env=C)
        once = self.read("2008K880.6")
        rc, out = self.run_tool("2008K880.6", env=C)
        self.assertEqual(out, conversion("2008K880.6", 5))
        self.assertEqual(rc, 0)
        self.assertEqual(self.read("2008K880.6"), once)


class DateRule(TempDirCase):
    # (date before, date after re-stamping to June 2008), written out in
    # bytes so the rule is checked independently of the harness.
    CASES = [
        ("0F07D807", "0F06D807"),  # 15 July 2008
        ("00000000", "00000000"),  # empty stays empty
        ("00070000", "0006D807"),  # day 0, month set
        ("000000D8", "0006D807"),  # day 0, year's high byte set only
        ("01000000", "0106D807"),  # day only
        ("1F07D807", "1F06D807"),  # 31 July becomes 31 June
        ("1D02D907", "1D06D807"),  # 29 February 2009: day kept
        ("0A06D807", "0A06D807"),  # already June 2008
        ("FFFFFFFF", "FF06D807"),
    ]

    def test_each_date_slot(self):
        # Every case in every one of the five slots of some entry.
        entries = []
        for rotate in range(len(self.CASES)):
            dates = [self.CASES[(rotate + k) % len(self.CASES)][0]
                     for k in range(5)]
            entry = bytearray(make_entry([None] * 5, seed=rotate))
            for offset, d in zip(DATE_OFFSETS, dates):
                entry[offset:offset + 4] = bytes.fromhex(d)
            entries.append((bytes(entry), dates))
        self.write("2008K880.6", b"".join(e for e, _ in entries))
        rc, _ = self.run_tool("2008K880.6", env=C)
        self.assertEqual(rc, 0)
        after = self.read("2008K880.6")
        want = dict(self.CASES)
        for i, (entry, dates) in enumerate(entries):
            got = after[i * ENTRY_SIZE:(i + 1) * ENTRY_SIZE]
            for offset, d in zip(DATE_OFFSETS, dates):
                self.assertEqual(got[offset:offset + 4].hex().upper(), want[d],
                                 "entry %d offset %d" % (i, offset))
            self.assertEqual(got[:10], entry[:10])
            self.assertEqual(got[30:], entry[30:])

    def test_widest_period_a_name_can_state(self):
        entry = make_entry([(9, 9, 9)] + [None] * 4, seed=4)
        self.write("9999K880.99", entry)
        rc, _ = self.run_tool("9999K880.99", env=C)
        self.assertEqual(rc, 0)
        self.assertEqual(self.read("9999K880.99")[10:14],
                         struct.pack("<BBH", 9, 99, 9999))

if __name__ == "__main__":
    unittest.main()
