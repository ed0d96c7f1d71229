"""Runs whose console nobody watches (output to a file or the null device):
the tool then moves many entries per call and shows their dots together,
and must leave the same console text and the same file, and nothing torn
when it is killed in the middle of a write (beyond what the kernel's own
page-by-page write may leave in an entry that a page boundary cuts)."""
import os
import random
import signal
import subprocess
import time
import unittest

import harness
from harness import (ENTRY_SIZE, TempDirCase, command, conversion, ledger,
                     restamped)

NAME = "2008K880.6"
C = {"LC_ALL": "C"}


def repeated_ledger(count):
    """`count` entries made of one block of 256 varied ones, repeated: big
    files quickly, and what a run must make of them: (before, after)."""
    block = ledger(256, month=7)
    block_after = b"".join(restamped(block[i:i + ENTRY_SIZE], 6, 2008)
                           for i in range(0, len(block), ENTRY_SIZE))
    whole, rest = divmod(count, 256)
    cut = rest * ENTRY_SIZE
    return (block * whole + block[:cut], block_after * whole + block_after[:cut])


class QuietConsole(TempDirCase):
    def start(self, stdout):
        return subprocess.Popen(command([NAME]), cwd=self.dir,
                                env=dict(os.environ, **C),
                                stdin=subprocess.DEVNULL, stdout=stdout)

    def test_output_to_a_file_is_what_a_terminal_gets(self):
        # 1000 entries: ten to a batch, and one of them (entry 215) with a
        # page boundary through its dates.
        for count in (3, 1000):
            with self.subTest(count=count):
                before, after = repeated_ledger(count)
                self.write(NAME, before + b"\xEE" * 99)
                with open(self.path("out"), "wb") as out:
                    self.assertEqual(self.start(out).wait(timeout=60), 0)
                self.assertEqual(self.read("out"), conversion(NAME, count))
                self.assertEqual(self.read(NAME), after + b"\xEE" * 99)

    @unittest.skipIf(harness.WINDOWS, "POSIX signals")
    def test_killed_in_the_middle_leaves_no_entry_torn(self):
        count = 100_000
        before, after = repeated_ledger(count)
        self.write(NAME, before)
        started = time.monotonic()
        self.assertEqual(self.start(subprocess.DEVNULL).wait(timeout=120), 0)
        took = time.monotonic() - started
        self.assertEqual(self.read(NAME), after)

        rnd = random.Random(400)
        interrupted = 0
        for _ in range(8):
            self.write(NAME, before)
            proc = self.start(subprocess.DEVNULL)
            time.sleep(took * rnd.uniform(0.2, 0.8))
            proc.send_signal(signal.SIGKILL)
            if proc.wait(timeout=120) == 0:
                continue
            interrupted += 1
            data = self.read(NAME)
            # Converted entries first, then entries as they were: none new in
            # part, which is what a write cut short between two pages of an
            # entry's dates would leave.
            done = 0
            while (done < count and data[done * ENTRY_SIZE:(done + 1) * ENTRY_SIZE]
                   == after[done * ENTRY_SIZE:(done + 1) * ENTRY_SIZE]):
                done += 1
            rest = done * ENTRY_SIZE
            if data[rest:rest + ENTRY_SIZE] != before[rest:rest + ENTRY_SIZE]:
                # The one thing no program can help: the kernel ends a write
                # of a killed process at a page boundary, so an entry whose
                # dates a boundary cuts may be new in front of it.
                boundary = (rest // 4096 + 1) * 4096
                self.assertLess(boundary - rest, 30,
                                "entry %d is neither old nor new" % done)
                self.assertEqual(data[rest:boundary], after[rest:boundary])
                self.assertEqual(data[boundary:rest + ENTRY_SIZE],
                                 before[boundary:rest + ENTRY_SIZE])
                rest += ENTRY_SIZE
            self.assertEqual(data[rest:], before[rest:],
                             "an entry after %d is converted" % done)
        self.assertGreater(interrupted, 0, "every run finished before the kill")
        rc, _ = self.run_tool(NAME, env=C, timeout=120)
        self.assertEqual(rc, 0)
        self.assertEqual(self.read(NAME), after)


if __name__ == "__main__":
    unittest.main()
