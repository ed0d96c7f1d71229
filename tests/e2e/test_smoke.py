"""The road of a typical run, end to end."""
import unittest

from harness import TempDirCase, cp852, ledger, restamped, ENTRY_SIZE


class TypicalRun(TempDirCase):
    def test_june_file_with_july_entries(self):
        before = ledger(10, month=7)
        self.write("2008K880.6", before)
        rc, out = self.run_tool("2008K880.6", env={"LC_ALL": "C"})
        self.assertEqual(rc, 0)
        self.assertEqual(
            out, cp852("Konwertuję dane z 2008K880.6. Ilość pozycji 10\r\n"
                       + "." * 10 + "\r\nKoniec.\r\n"))
        after = self.read("2008K880.6")
        for i in range(10):
            e = before[i * ENTRY_SIZE:(i + 1) * ENTRY_SIZE]
            self.assertEqual(after[i * ENTRY_SIZE:(i + 1) * ENTRY_SIZE],
                             restamped(e, 6, 2008))


if __name__ == "__main__":
    unittest.main()
