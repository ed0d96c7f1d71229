"""What the argument makes of a run: a period to re-stamp with, the help
text, or the range report."""
import os
import shutil
import subprocess
import tempfile
import unittest

import harness
from harness import (LOCALES, TempDirCase, conversion, ledger,
                     report_re, restamped, usage)


class AcceptedNames(TempDirCase):
    # (argument, file opened, month, year)
    CASES = [
        ("2008K880.6", "2008K880.6", 6, 2008),
        ("2008K880.06", "2008K880.06", 6, 2008),
        ("2008K880.0", "2008K880.0", 0, 2008),
        ("2008K880.13", "2008K880.13", 13, 2008),
        ("2008K880.99", "2008K880.99", 99, 2008),
        # Characters 5 to 8 are not looked at.
        ("2008XYZW.6", "2008XYZW.6", 6, 2008),
        ("$7D8K880.6", "$7D8K880.6", 6, 2008),
        ("+999K880.$c", "+999K880.$c", 12, 999),
        ("0000K880.1", "0000K880.1", 1, 0),
        ("  99K880. 6", "  99K880. 6", 6, 99),
        # The twelfth character takes no part in the period but belongs to
        # the name opened; what lies beyond it is dropped.
        ("2008K880.12x", "2008K880.12x", 12, 2008),
        ("2008K880.12xyz", "2008K880.12x", 12, 2008),
    ]

    def test_period_comes_from_the_name(self):
        before = ledger(3, month=7, year=2010)
        # A file the cut names must not reach.
        decoy = ledger(2, month=1, year=1999, seed=50)
        self.write("2008K880.12", decoy)
        for arg, opened, month, year in self.CASES:
            with self.subTest(arg=arg):
                self.write(opened, before)
                rc, out = self.run_tool(arg, env={"LC_ALL": "C"})
                self.assertEqual(out, conversion(opened, 3))
                self.assertEqual(rc, 0)
                self.assertEqual(self.read(opened),
                                 restamped(before, month, year))
        self.assertEqual(self.read("2008K880.12"), decoy)


class ShownName(TempDirCase):
    @unittest.skipIf(harness.WINDOWS, "a name's bytes as Linux keeps them")
    def test_controls_and_stray_bytes_are_escaped(self):
        # Characters 5 to 8 may be anything: ESC, C2 9B (U+009B, CSI) and a
        # stray 9B. The file is re-stamped; its name is shown escaped.
        name = os.fsdecode(b"2008\x1b\xc2\x9b\x9b.6")
        before = ledger(2, month=7)
        self.write(name, before)
        rc, out = self.run_tool(name, env={"LC_ALL": "C"})
        self.assertEqual(out, conversion(b"2008\\x1b\\xc2\\x9b\\x9b.6", 2))
        self.assertEqual(rc, 0)
        self.assertEqual(self.read(name), restamped(before, 6, 2008))


class RejectedNames(TempDirCase):
    # (arguments, file planted under the name that must stay untouched)
    CASES = [
        ([], None),
        ([""], None),
        (["2008K880"], "2008K880"),
        (["2008K880."], "2008K880."),
        (["2008K880.6a"], "2008K880.6a"),
        (["2008K880.6 "], None),
        (["2008K880.$"], None),
        (["2008K880.+"], None),
        (["2008K880.--"], None),
        (["20 8K880.6"], "20 8K880.6"),
        (["K880.6"], "K880.6"),
        (["2008.K880.6"], "2008.K880.6"),
        # Not eight characters before the first dot once a directory is in
        # front.
        (["sub/2008K880.6"], "sub/2008K880.6"),
        # Cut to 2008K880.6.b: the month characters are "6.".
        (["2008K880.6.bak"], "2008K880.6.b"),
        (["2008K88?.6"], None),
        (["2008K880.6?"], None),
        # "?" after the month's two characters, within the twelve kept.
        (["2008K880.06?"], None),
    ]

    def test_help_text_and_nothing_touched(self):
        os.mkdir(self.path("sub"))
        planted = {}
        for _, name in self.CASES:
            if name:
                planted[name] = ledger(2, seed=len(planted) + 3)
                self.write(name, planted[name])
        # The file the name would have meant, had it not been rejected.
        self.write("2008K880.6", ledger(2, seed=90))
        self.write("2008K880.6.bak", ledger(2, seed=91))
        untouched = {n: self.read(n) for n in ("2008K880.6", "2008K880.6.bak")}
        untouched.update(planted)
        for locale in LOCALES:
            for args, _ in self.CASES:
                with self.subTest(args=args, locale=locale):
                    rc, out = self.run_tool(*args, env={"LC_ALL": locale})
                    self.assertEqual(out, usage(locale))
                    self.assertEqual(rc, 0)
        for name, data in untouched.items():
            self.assertEqual(self.read(name), data, name)


class RangeReport(TempDirCase):
    # A year or month that converts but does not fit its field stops the run
    # before the file is opened, even when the month would not convert.
    CASES = ["-999K880.6", "-999K880.6a", "-999K880.", "  -1K880.6",
             "2008K880.-1"]

    def test_range_error_and_file_untouched(self):
        data = ledger(2)
        for arg in self.CASES:
            self.write(arg[:12], data)
        for locale in LOCALES:
            for arg in self.CASES:
                with self.subTest(arg=arg, locale=locale):
                    rc, out = self.run_tool(arg, env={"LC_ALL": locale})
                    self.assertRegex(out, report_re("ERangeError",
                                                    "Range check error."))
                    self.assertTrue(out.startswith(b"Exception "), out)
                    self.assertEqual(rc, 1)
                    self.assertEqual(self.read(arg[:12]), data)

    def test_no_file_needed(self):
        # Not "File not found": the name is judged before anything is opened.
        rc, out = self.run_tool("-999K880.6", env={"LC_ALL": "C"})
        self.assertRegex(out, report_re("ERangeError", "Range check error."))
        self.assertTrue(out.startswith(b"Exception "), out)
        self.assertEqual(rc, 1)


class Locales(TempDirCase):
    """The program's texts follow the locale; CR LF and the name do not."""

    @unittest.skipIf(harness.WINDOWS, "the argument's code page is another "
                     "matter on Windows")
    def test_name_passes_through_as_given(self):
        # A UTF-8 name: "Ł" is two bytes, so the dot still stands ninth.
        name = "2008KŁ0.6".encode("utf-8")
        before = ledger(4)
        for locale in LOCALES:
            with self.subTest(locale=locale):
                with open(os.path.join(os.fsencode(self.dir), name), "wb") as f:
                    f.write(before)
                rc, out = self.run_tool(name, env={"LC_ALL": locale})
                self.assertEqual(out, conversion(name, 4, locale))
                self.assertEqual(rc, 0)

    def test_texts_follow_the_locale(self):
        # Spelled out in bytes, so the expectation is not only the encoder's.
        raw = (b"Konwertuj\xa9 dane z 2008K880.6. Ilo\x98\x86 pozycji 2\r\n"
               b"..\r\nKoniec.\r\n")
        utf8 = (b"Konwertuj\xc4\x99 dane z 2008K880.6. Ilo\xc5\x9b\xc4\x87 "
                b"pozycji 2\r\n..\r\nKoniec.\r\n")
        for locale, want in (("C", raw),
                             ("C.UTF-8", raw if harness.WINDOWS else utf8)):
            with self.subTest(locale=locale):
                self.write("2008K880.6", ledger(2))
                rc, out = self.run_tool("2008K880.6", env={"LC_ALL": locale})
                self.assertEqual(out, want)
                self.assertEqual(rc, 0)
        _, out = self.run_tool(env={"LC_ALL": "C"})
        self.assertIn(b"\r\nz rekord\xa2w ksi\xa9gi kpr wersji 880 (2008..)\r\n",
                      out)

@unittest.skipIf(harness.WINDOWS, "POSIX locales")
class OtherCharsets(TempDirCase):
    """A code page 852 locale gets the bytes as they are; any other charset
    gets the texts converted."""

    @classmethod
    def setUpClass(cls):
        cls.locpath = tempfile.mkdtemp(prefix="perstam-locales-")
        try:
            for charmap in ("IBM852", "ISO-8859-2"):
                subprocess.run(["localedef", "-i", "pl_PL", "-f", charmap,
                                os.path.join(cls.locpath, "pl_PL." + charmap)],
                               check=True, capture_output=True, timeout=60)
        except (OSError, subprocess.SubprocessError) as e:
            shutil.rmtree(cls.locpath, True)
            # Their sources come with the Debian package locales.
            raise AssertionError("cannot build the pl_PL locales (Debian "
                                 "package locales): %s" % e) from e

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.locpath, True)

    def test_count_line_and_help(self):
        text = "Konwertuję dane z 2008K880.6. Ilość pozycji 1\r\n.\r\nKoniec.\r\n"
        for charmap, codec in (("IBM852", "cp852"), ("ISO-8859-2", "iso8859_2")):
            env = {"LOCPATH": self.locpath, "LC_ALL": "pl_PL." + charmap}
            with self.subTest(charmap=charmap):
                self.write("2008K880.6", ledger(1))
                rc, out = self.run_tool("2008K880.6", env=env)
                self.assertEqual(out, text.encode(codec))
                self.assertEqual(rc, 0)
                rc, out = self.run_tool(env=env)
                self.assertEqual(out, usage().decode("cp852").encode(codec))
                self.assertEqual(rc, 0)


if __name__ == "__main__":
    unittest.main()
