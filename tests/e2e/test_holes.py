"""Ledgers with holes, end to end: a file that claims 2,147,483,647 entries
in a few kilobytes on the disk is scanned in the time its data takes, its
figures exact (a hole reads as entries of zeros, which hold no dates); the
repair passes over a ledger whose holes are large, with its reason, and
leaves it as it was, holes and all."""
import errno
import os
import struct
import unittest

import harness
from harness import cp852
from test_repair import RepairCase, REFUSED

PREVIEW = os.environ.get("PREVIEW_EXE", "")
C = {"LC_ALL": "C"}
CHANGES = 1
POSIX_ONLY = unittest.skipIf(harness.WINDOWS,
                             "sparse files are made the POSIX way here")

# An entry dated 1 July 2008 in its five dates: five to change in June.
ENTRY = (bytes(10) + struct.pack("<BBH", 1, 7, 2008) * 5 + bytes(370))
MOST = 2 ** 31 - 1


@POSIX_ONLY
class Holes(RepairCase):
    def sparse(self, relative, entries, data_entries):
        path = self.path(relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(ENTRY * data_entries)
            f.truncate(entries * 400)
        return path

    def test_scan_takes_the_time_of_the_data_not_the_size(self):
        self.sparse("biuro/a/2008K880.6", MOST, 10)
        rc, out = harness.run(("--scan", "biuro"), self.dir, env=C,
                              exe=PREVIEW)
        self.assertEqual(CHANGES, rc, out)
        self.assertIn(b"06.2008  2147483647          50           0      0"
                      b"  biuro/a/2008K880.6\r\n", out)

    def test_repair_passes_over_a_ledger_with_holes(self):
        path = self.sparse("biuro/a/2008K880.6", 3 + 4096, 3)
        with open(path, "rb") as f:
            before = f.read()
        blocks = os.stat(path).st_blocks
        # A whole one beside it is repaired.
        os.makedirs(self.path("biuro/b"))
        with open(self.path("biuro/b/2008K880.6"), "wb") as f:
            f.write(ENTRY * 2)
        refusal = cp852(
            "Pomijam biuro/a/2008K880.6: plik ma dziury: na dysku zajmuje "
            "dużo mniej, niż wynosi jego długość, a PERSTAM by je "
            "wypełnił.\r\n")
        rc, out = self.repair("--backup=kopie", "--dry-run", "biuro")
        self.assertEqual(REFUSED, rc, out)
        self.assertIn(refusal, out)
        self.assertIn(cp852("Plików pominiętych:                 1\r\n"), out)
        rc, out = self.repair("--backup=kopie", "--yes", "biuro")
        self.assertEqual(REFUSED, rc, out)
        self.assertIn(refusal, out)
        self.assertIn(cp852("Naprawiono biuro/b/2008K880.6\r\n"), out)
        with open(path, "rb") as f:
            self.assertEqual(before, f.read())
        self.assertEqual(blocks, os.stat(path).st_blocks)

    def test_space_set_aside_is_passed_over_as_holes(self):
        # Blocks set aside for a file (fallocate) cover its size, yet hold
        # no data and read as zeros: the repair passes over a ledger of
        # much such space for its holes, as over a sparse one, whatever its
        # blocks say.
        path = self.path("biuro/a/2008K880.6")
        os.makedirs(os.path.dirname(path))
        with open(path, "wb") as f:
            f.write(ENTRY * 3)
            f.flush()
            os.posix_fallocate(f.fileno(), 0, (3 + 4096) * 400)
        # Never read here before the run: what is read of it stands in
        # memory as data.
        before = ENTRY * 3 + bytes(4096 * 400)
        with open(path, "rb") as f:
            try:
                os.lseek(f.fileno(), 8192, os.SEEK_DATA)
                tells = False
            except OSError as e:
                tells = e.errno == errno.ENXIO
        if not tells:
            self.skipTest("this file system tells space set aside as data")
        self.assertGreaterEqual(os.stat(path).st_blocks * 512, len(before))
        rc, out = self.repair("--backup=kopie", "--dry-run", "biuro")
        self.assertEqual(REFUSED, rc, out)
        self.assertIn(cp852(
            "Pomijam biuro/a/2008K880.6: plik ma dziury: na dysku zajmuje "
            "dużo mniej, niż wynosi jego długość, a PERSTAM by je "
            "wypełnił.\r\n"), out)
        with open(path, "rb") as f:
            self.assertEqual(before, f.read())


if __name__ == "__main__":
    unittest.main()
