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
                self.assertEqual(self.read("2008K880.6"),
                                 restamped(entries) + rest)

    def test_random_entries_pass_through_around_the_dates(self):
        rnd = random.Random(2008)
        entries = [random_entry(rnd) for _ in range(200)]
        self.write("1999K880.12", b"".join(entries))
        rc, out = self.run_tool("1999K880.12", env=C)
        self.assertEqual(out, conversion("1999K880.12", 200))
        self.assertEqual(rc, 0)
        self.assertEqual(self.read("1999K880.12"),
                         restamped(b"".join(entries), 12, 1999))

    def test_output_redirected_to_a_file(self):
        # A log file or the null device: nobody watches, so many entries go
        # to a call and their dots together, yet the log gets the same bytes
        # as a pipe and the file the same entries. 1234 entries make several
        # batches.
        for count in (3, 1234):
            for output in ("file", "null device"):
                with self.subTest(count=count, output=output):
                    before = ledger(count, month=7) + b"\xEE" * 99
                    self.write("2008K880.6", before)
                    with open(self.path("log") if output == "file"
                              else os.devnull, "wb") as log:
                        rc = subprocess.run(
                            harness.command(["2008K880.6"]), cwd=self.dir,
                            env=dict(os.environ, **C), stdout=log,
                            stdin=subprocess.DEVNULL, timeout=60,
                            stderr=subprocess.DEVNULL if harness.RUNNER
                            else None).returncode
                    self.assertEqual(rc, 0)
                    if output == "file":
                        self.assertEqual(self.read("log"),
                                         conversion("2008K880.6", count))
                    self.assertEqual(self.read("2008K880.6"),
                                     restamped(before))

    def test_second_run_changes_no_byte(self):
        self.write("2008K880.6", ledger(5, month=7) + b"tail")
        self.run_tool("2008K880.6", env=C)
        once = self.read("2008K880.6")
        rc, out = self.run_tool("2008K880.6", env=C)
        self.assertEqual(out, conversion("2008K880.6", 5))
        self.assertEqual(rc, 0)
        self.assertEqual(self.read("2008K880.6"), once)


class Period(TempDirCase):
    def test_widest_period_a_name_can_state(self):
        # Month 99 and year 9999 are stored as the name states them.
        entry = make_entry([(9, 9, 9)] + [None] * 4, seed=4)
        self.write("9999K880.99", entry)
        rc, _ = self.run_tool("9999K880.99", env=C)
        self.assertEqual(rc, 0)
        self.assertEqual(self.read("9999K880.99")[10:14],
                         struct.pack("<BBH", 9, 99, 9999))


if __name__ == "__main__":
    unittest.main()
