"""kprdaty, the read-only preview, end to end: what it shows and how it ends
before and after a re-stamp, on odd files, and that it never writes."""
import os
import unittest

import harness
from harness import TempDirCase, cp852, ledger, make_entry

PREVIEW = os.environ.get("PREVIEW_EXE", "")
if not PREVIEW and harness.EXE:
    # Beside the build's own layout: <build>/perstam and <build>/preview/.
    PREVIEW = os.path.join(os.path.dirname(harness.EXE), "preview",
                           "kprdaty.exe" if harness.WINDOWS else "kprdaty")

C = {"LC_ALL": "C"}
SEP = "\\" if harness.WINDOWS else "/"
NOTHING, CHANGES, ERROR = 0, 1, 2
COLUMNS = ("Pozycja Data 1         Data 2         Data 3         Data 4"
           "         Data 5\r\n")


def summary(entries, to_change, right, tail):
    text = ("\r\nPozycji:                            %d\r\n"
            "Dat do zmiany (*):                  %d\r\n"
            "Dni, których miesiąc nie ma (!):    0\r\n"
            "Pozycji już zgodnych z okresem:     %d\r\n"
            "Bajtów za ostatnią pełną pozycją:   %d\r\n"
            % (entries, to_change, right, tail))
    if tail:
        text += "  (tych bajtów PERSTAM nie czyta i nie zmienia)\r\n"
    text += "\r\nWynik: " + ("PERSTAM zmieni daty oznaczone *."
                             if to_change else "nic do zmiany.") + "\r\n"
    return text


def header(name, period, source="wg nazwy pliku"):
    return "Plik: %s\r\nOkres %s: %s\r\n\r\n%s" % (name, source, period,
                                                   COLUMNS)


def row(number, dates, marked):
    """One listing row: dates as (day, month, year) or None for empty."""
    text = "%7d" % number
    for d in dates:
        text += " " * 15 if d is None else " %-14s" % ("%02d.%02d.%04d%s" % (
            d[0], d[1], d[2], "*" if marked else " "))
    return text.rstrip() + "\r\n"


def ledger_rows(count, month, year, marked):
    # harness.ledger: entry i has days i+1..i+4 and an empty fifth date.
    return "".join(
        row(i + 1, [((i + k) % 28 + 1, month, year) for k in range(4)]
            + [None], marked)
        for i in range(count))


class PreviewCase(TempDirCase):
    def preview(self, *args, env=None):
        return harness.run(args, self.dir, env=env or C, exe=PREVIEW)

    def assert_untouched(self, name, data, stat):
        self.assertEqual(self.read(name), data)
        after = os.stat(self.path(name))
        self.assertEqual(after.st_mtime_ns, stat.st_mtime_ns)
        self.assertEqual(after.st_size, stat.st_size)


class BeforeAndAfter(PreviewCase):
    def test_preview_restamp_preview(self):
        data = ledger(5, month=7)
        self.write("2008K880.6", data)
        before = os.stat(self.path("2008K880.6"))

        rc, out = self.preview("2008K880.6")
        self.assertEqual(out, cp852(
            header("2008K880.6", "06.2008")
            + ledger_rows(5, 7, 2008, marked=True) + summary(5, 20, 0, 0)))
        self.assertEqual(rc, CHANGES)
        self.assert_untouched("2008K880.6", data, before)

        rc, _ = self.run_tool("2008K880.6", env=C)
        self.assertEqual(rc, 0)

        rc, out = self.preview("2008K880.6")
        self.assertEqual(out, cp852(
            header("2008K880.6", "06.2008")
            + ledger_rows(5, 6, 2008, marked=False) + summary(5, 0, 5, 0)))
        self.assertEqual(rc, NOTHING)

    def test_period_option_on_a_copy_elsewhere(self):
        # A copy under any name: the period is given, the name not tested.
        sub = self.path("kopia")
        os.mkdir(sub)
        data = ledger(2, month=7)
        with open(os.path.join(sub, "lipiec.bak"), "wb") as f:
            f.write(data)
        name = os.path.join("kopia", "lipiec.bak")
        rc, out = self.preview("--period=2008.7", name)
        self.assertEqual(out, cp852(
            header(name, "07.2008", "wg opcji --period")
            + ledger_rows(2, 7, 2008, marked=False) + summary(2, 0, 2, 0)))
        self.assertEqual(rc, NOTHING)
        rc, out = self.preview("--period", "2009.7", name)
        self.assertEqual(rc, CHANGES)
        self.assertIn(cp852("Dat do zmiany (*):                  8\r\n"), out)


class OddFiles(PreviewCase):
    def test_empty_and_short_files_hold_no_entry(self):
        for size in (0, 399):
            with self.subTest(size=size):
                data = b"\x07" * size
                self.write("2008K880.6", data)
                stat = os.stat(self.path("2008K880.6"))
                rc, out = self.preview("2008K880.6")
                self.assertEqual(out, cp852(
                    header("2008K880.6", "06.2008")
                    + summary(0, 0, 0, size)))
                self.assertEqual(rc, NOTHING)
                self.assert_untouched("2008K880.6", data, stat)

    def test_ragged_tail_is_counted_not_read(self):
        # The tail looks like a dated entry's start; it must not be listed.
        tail = make_entry([(1, 7, 2008)] * 5, seed=9)[:200]
        data = ledger(2, month=6) + tail
        self.write("2008K880.6", data)
        rc, out = self.preview("2008K880.6")
        self.assertEqual(out, cp852(
            header("2008K880.6", "06.2008")
            + ledger_rows(2, 6, 2008, marked=False) + summary(2, 0, 2, 200)))
        self.assertEqual(rc, NOTHING)

    def test_odd_dates(self):
        # Day-only, day 0 and empty dates; a date already right. Day 31 and
        # day 0 are days June does not have (!), and both are already
        # impossible (month 0, day 0).
        entry = make_entry([(31, 0, 0), (0, 7, 2008), None, (5, 6, 2008),
                            (29, 2, 2008)], seed=3)
        self.write("2008K880.6", entry)
        rc, out = self.preview("2008K880.6")
        self.assertIn(cp852(
            "      1 31.00.0000!    00.07.2008!                   05.06.2008"
            "     29.02.2008*\r\n"), out)
        self.assertIn(cp852("Dat do zmiany (*):                  3\r\n"
                            "Dni, których miesiąc nie ma (!):    2\r\n"
                            "  w tym błędnych już przed zmianą:  2\r\n"),
                      out)
        self.assertTrue(out.endswith(cp852(
            "Wynik: PERSTAM zmieni daty oznaczone *.\r\n"
            "Uwaga: daty oznaczone ! będą miały dzień, którego nie ma w "
            "miesiącu.\r\nPo PERSTAM popraw te pozycje w programie KPR.\r\n")))
        self.assertEqual(rc, CHANGES)


class Errors(PreviewCase):
    def test_missing_file(self):
        rc, out = self.preview("2008K880.6")
        self.assertEqual(out, cp852(
            "Błąd: nie można otworzyć pliku 2008K880.6: "
            "nie ma takiego pliku.\r\n"))
        self.assertEqual(rc, ERROR)
        self.assertEqual(os.listdir(self.dir), [])  # nothing was created

    def test_directory_is_not_a_ledger(self):
        os.mkdir(self.path("2008K880.6"))
        rc, out = self.preview("2008K880.6")
        self.assertEqual(out, cp852(
            "Błąd: nie można otworzyć pliku 2008K880.6: "
            "to katalog, a nie plik.\r\n"))
        self.assertEqual(rc, ERROR)

    def test_names_perstam_would_not_take(self):
        self.write("2008K880.x", ledger(1))
        shape = ("Błąd: nazwa %s nie ma postaci rrrrK880.mm,\r\n%s"
                 "PERSTAM pokazałby tylko pomoc. Okres można podać opcją "
                 "--period=rrrr.mm.\r\n")
        dot = "przed pierwszą kropką musi stać dokładnie 8 znaków.\r\n"
        # Each says which test the name failed.
        for name, why in (
                ("2008K880.x", "znaki 10-11 (miesiąc) nie są liczbą.\r\n"),
                ("K880.6", dot),
                ("2008K880.", "znaki 10-11 (miesiąc) nie są liczbą.\r\n"),
                ("20x8K880.6", "znaki 1-4 (rok) nie są liczbą.\r\n"),
                ("2008K880.6?", "nazwa nie może zawierać znaku ?.\r\n"),
                ("dane" + SEP + "2008K880.6",
                 dot + "Katalog przed nazwą liczy się do tych znaków: "
                       "uruchom program w katalogu pliku.\r\n")):
            with self.subTest(name=name):
                rc, out = self.preview(name)
                self.assertEqual(out, cp852(shape % (name, why)))
                self.assertEqual(rc, ERROR)
        rc, out = self.preview("-999K880.6")
        self.assertEqual(out, cp852(
            "Błąd: nazwa -999K880.6 ma rok albo miesiąc poza zakresem,\r\n"
            "PERSTAM zakończyłby się błędem \"Range check error\".\r\n"))
        self.assertEqual(rc, ERROR)

    def test_usage_errors_and_help(self):
        rc, out = self.preview()
        self.assertEqual(out, cp852("Błąd: nie podano nazwy pliku.\r\n"
                                    "Pomoc: kprdaty --help\r\n"))
        self.assertEqual(rc, ERROR)
        rc, out = self.preview("--period=2008.13", "2008K880.6")
        self.assertTrue(out.startswith(cp852("Błąd: niepoprawny okres")))
        self.assertEqual(rc, ERROR)
        rc, out = self.preview("--help")
        self.assertIn(cp852("Kod wyjścia: 0 - nic do zmiany, 1 - są daty do "
                            "zmiany, 2 - błąd.\r\n"), out)
        self.assertEqual(rc, NOTHING)


@unittest.skipIf(harness.WINDOWS, "POSIX locks and locales")
class PosixConsoleAndLocks(PreviewCase):
    def test_transcoded_under_a_utf8_locale(self):
        self.write("2008K880.6", b"")
        rc, out = self.preview("2008K880.6", env={"LC_ALL": "C.UTF-8"})
        self.assertEqual(rc, NOTHING)
        self.assertIn("Bajtów za ostatnią pełną pozycją:   0\r\n",
                      out.decode("utf-8"))

    def test_exclusive_holder_keeps_it_out_a_shared_one_does_not(self):
        import fcntl
        data = ledger(1, month=6)
        self.write("2008K880.6", data)
        with open(self.path("2008K880.6"), "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            rc, out = self.preview("2008K880.6")
            self.assertEqual(out, cp852(
                "Błąd: nie można otworzyć pliku 2008K880.6: plik jest "
                "zablokowany przez inny program (I/O error 32).\r\n"))
            self.assertEqual(rc, ERROR)
            fcntl.flock(held, fcntl.LOCK_SH)
            rc, _ = self.preview("2008K880.6")
            self.assertEqual(rc, NOTHING)


if __name__ == "__main__":
    unittest.main()
