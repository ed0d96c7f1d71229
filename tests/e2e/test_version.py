"""--version of kprdaty and kprnapraw: the program's name and the package's
version (the top entry of packaging/changelog), exit code 0, and nothing
else done, wherever the option stands among the others."""
import os
import unittest

import harness
from harness import TempDirCase, cp852

PREVIEW = os.environ.get("PREVIEW_EXE", "")
REPAIR = os.environ.get("REPAIR_EXE", "")
C = {"LC_ALL": "C"}

# (program, arguments, exit code, what it writes)
CASES = (
    (PREVIEW, ["--version"], 0, b"kprdaty (perstam) 1.0.0\r\n"),
    (PREVIEW, ["--scan", "--json", "--version", "biuro"], 0,
     b"kprdaty (perstam) 1.0.0\r\n"),
    (PREVIEW, ["--versions"], 2,
     cp852("Błąd: nieznana opcja --versions.\r\nPomoc: kprdaty --help\r\n")),
    (REPAIR, ["--version"], 0, b"kprnapraw (perstam) 1.0.0\r\n"),
    (REPAIR, ["--json", "--backup=kopie", "--yes", "--version", "biuro"], 0,
     b"kprnapraw (perstam) 1.0.0\r\n"),
    (REPAIR, ["--undo=kopie", "--version"], 0,
     b"kprnapraw (perstam) 1.0.0\r\n"),
    (REPAIR, ["--versions"], 2,
     cp852("Błąd: nieznana opcja --versions.\r\n"
           "Pomoc: kprnapraw --help\r\n")),
)


class Version(TempDirCase):
    def test_name_and_version_and_nothing_done(self):
        for exe, args, code, expected in CASES:
            with self.subTest(program=os.path.basename(exe), args=args):
                # An office with a file to repair: --version touches none
                # of it and makes no backup.
                office = self.path("biuro")
                os.makedirs(office, exist_ok=True)
                data = harness.ledger(2, month=7)
                with open(os.path.join(office, "2008K880.6"), "wb") as f:
                    f.write(data)
                rc, out = harness.run(args, self.dir, env=C, exe=exe)
                self.assertEqual(out, expected)
                self.assertEqual(rc, code)
                self.assertEqual(sorted(os.listdir(self.dir)), ["biuro"])
                self.assertEqual(os.listdir(office), ["2008K880.6"])
                with open(os.path.join(office, "2008K880.6"), "rb") as f:
                    self.assertEqual(f.read(), data)

    def test_help_lists_it(self):
        for exe in (PREVIEW, REPAIR):
            with self.subTest(program=os.path.basename(exe)):
                rc, out = harness.run(["--help"], self.dir, env=C, exe=exe)
                self.assertIn(b"\r\n  --version - nazwa programu i wersja "
                              b"pakietu\r\n", out)
                self.assertEqual(rc, 0)


if __name__ == "__main__":
    unittest.main()
