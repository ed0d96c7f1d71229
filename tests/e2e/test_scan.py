"""kprdaty --scan, end to end: a small office of clients walked in a fixed
order, one row a ledger file, the totals and the exit code; files and
directories that cannot be read reported and skipped; links to directories
not followed; look-alike names left out; the JSON document parsed back."""
import fcntl
import json
import os
import re
import shutil
import stat
import struct
import subprocess
import termios
import unittest

import harness
from harness import TempDirCase, cp852, ledger, make_entry

PREVIEW = os.environ.get("PREVIEW_EXE", "")
HELPER = os.environ.get("PERSTAM_WINHELPER", "")
C = {"LC_ALL": "C"}
NOTHING, CHANGES, ERROR = 0, 1, 2
SEP = "\\" if harness.WINDOWS else "/"
IS_ROOT = hasattr(os, "geteuid") and os.geteuid() == 0

HEADER = ("Okres       Pozycji   Do zmiany     Dni (!) Reszta  Plik\r\n")


def row(path, period, entries, to_change, impossible, tail):
    """The figures first, the path last: they line up whatever it is."""
    return "%-8s%11d%12d%12d%7d  %s\r\n" % (
        period, entries, to_change, impossible, tail, path.replace("/", SEP))


def totals(files, entries, to_change, impossible, tail, to_fix, errors,
           impossible_already=0, not_a_month=0):
    text = ("\r\nPlików:                             %d\r\n"
            "Pozycji:                            %d\r\n"
            "Dat do zmiany (*):                  %d\r\n"
            "Dni, których miesiąc nie ma (!):    %d\r\n"
            % (files, entries, to_change, impossible))
    if impossible_already and to_change:
        text += ("  w tym błędnych już przed zmianą:  %d\r\n"
                 % impossible_already)
    text += ("Bajtów za ostatnią pełną pozycją:   %d\r\n"
             "Plików do zmiany:                   %d\r\n" % (tail, to_fix))
    if not_a_month:
        text += "Plików z miesiącem spoza 1-12 (#):  %d\r\n" % not_a_month
    text += "Błędów:                             %d\r\n\r\n" % errors
    text += ("Wynik: PERSTAM zmieni daty w plikach z liczbą w kolumnie "
             "\"Do zmiany\".\r\n" if to_change else "Wynik: nic do zmiany.\r\n")
    if not_a_month:
        text += ("Uwaga: w nazwach plików oznaczonych # miesiąc jest spoza "
                 "1-12,\r\na PERSTAM wpisałby go do każdej daty pliku. "
                 "Sprawdź te pliki.\r\n")
    if impossible and to_change:
        text += ("Uwaga: daty oznaczone ! będą miały dzień, którego nie ma "
                 "w miesiącu.\r\nPo PERSTAM popraw te pozycje w programie "
                 "KPR.\r\n")
    elif impossible:
        text += ("Uwaga: daty oznaczone ! mają dzień, którego nie ma "
                 "w miesiącu.\r\nPopraw te pozycje w programie KPR.\r\n")
    if errors:
        text += "Nie wszystko udało się sprawdzić: błędy opisano wyżej.\r\n"
    return text


# The days client: a February 2009 file. Entry 1 holds January dates that
# become 29 and 31 February (no such days in 2009) and 28 February; entry 2
# holds 30 February, wrong already and left so.
DAYS = (make_entry([(29, 1, 2009), (31, 1, 2009), (28, 1, 2009), None, None],
                   seed=5)
        + make_entry([(30, 2, 2009), None, None, None, None], seed=6))


class ScanCase(TempDirCase):
    def scan(self, *args, env=None):
        return harness.run(("--scan",) + args, self.dir, env=env or C,
                           exe=PREVIEW)

    def scan_unprivileged(self, *args):
        """The scan run as a user whom the mode bits bind: as root (who may
        read any file) as nobody, from a copy of the program nobody can
        reach (the build tree may lie under /root)."""
        if not IS_ROOT:
            return self.scan(*args)
        os.chmod(self.dir, 0o755)
        exe = self.path(os.path.basename(PREVIEW))
        shutil.copy2(PREVIEW, exe)
        p = subprocess.run([exe, "--scan"] + list(args), cwd=self.dir,
                           env=dict(os.environ, **C), user=65534,
                           group=65534, extra_groups=[],
                           stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                           timeout=60)
        return p.returncode, p.stdout

    def put(self, relative, data):
        path = self.path(relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def office(self):
        """The shared part of the office, on both builds."""
        self.put("biuro/czysty/2008K880.6", ledger(2, month=6))
        self.put("biuro/czysty/2008K880.7", ledger(1, month=7))
        self.put("biuro/dni/2009K880.2", DAYS)
        # A June file holding July's entries, copied over it.
        self.put("biuro/kopia/2008K880.6", ledger(3, month=7))
        self.put("biuro/kopia/2008k880.11", ledger(1, month=11))
        # A directory with a ledger's name is walked, not read.
        self.put("biuro/kopia/2008K880.5/2008K880.5", ledger(1, month=5))
        # Names like a ledger's that are not one; each would show as a row
        # of its own (the entries carry another period).
        for name in ("2008K880.6.bak", "2008K881.6", "2008K880.x",
                     "2008K880.123", "x008K880.6", "2008K880.", "K880.6",
                     "2008.6"):
            self.put("biuro/kopia/" + name, ledger(1, month=1))
        self.put("biuro/postrzepiony/2008K880.6",
                 ledger(2, month=6) + b"\x01" * 100)


# The rows of office(), in the order of the walk (in each directory its
# files by period, then its subdirectories): path under biuro/, period,
# entries, dates to change, impossible days, tail bytes.
OFFICE = [("czysty/2008K880.6", "06.2008", 2, 0, 0, 0),
          ("czysty/2008K880.7", "07.2008", 1, 0, 0, 0),
          ("dni/2009K880.2", "02.2009", 2, 3, 3, 0),
          ("kopia/2008K880.6", "06.2008", 3, 12, 0, 0),
          ("kopia/2008k880.11", "11.2008", 1, 0, 0, 0),
          ("kopia/2008K880.5/2008K880.5", "05.2008", 1, 0, 0, 0),
          ("postrzepiony/2008K880.6", "06.2008", 2, 0, 0, 100)]


def office_rows(top="biuro", under="", instead=None):
    """The rows of OFFICE under `under`, the directory scanned being `top`;
    `instead` maps a path to the line shown in place of its row."""
    return "".join((instead or {}).get(r[0]) or row(top + SEP + r[0], *r[1:])
                   for r in OFFICE if r[0].startswith(under))


CLEAN_ROWS = office_rows(under="czysty/")
DAYS_ROW = office_rows(under="dni/")


class Office(ScanCase):
    def test_clean_clients_have_nothing_to_change(self):
        self.put("biuro/czysty/2008K880.6", ledger(2, month=6))
        self.put("biuro/czysty/2008K880.7", ledger(1, month=7))
        rc, out = self.scan("biuro")
        self.assertEqual(out, cp852(HEADER + CLEAN_ROWS
                                    + totals(2, 3, 0, 0, 0, 0, 0)))
        self.assertEqual(rc, NOTHING)

    def test_the_office_rows_and_totals(self):
        self.office()
        rc, out = self.scan("biuro")
        self.assertEqual(out, cp852(
            HEADER + office_rows()
            + totals(7, 12, 15, 3, 100, 2, 0, impossible_already=1)))
        self.assertEqual(rc, CHANGES)

    def test_after_perstam_nothing_is_left_to_change(self):
        self.office()
        rc, _ = harness.run(["2008K880.6"], self.path("biuro/kopia"), env=C)
        self.assertEqual(rc, 0)
        rc, out = self.scan("biuro" + SEP + "kopia" + SEP)
        self.assertEqual(rc, NOTHING)
        self.assertIn(cp852(row("biuro/kopia/2008K880.6", "06.2008",
                                3, 0, 0, 0)), out)

    def test_several_directories_and_missing_ones(self):
        self.office()
        rc, out = self.scan("biuro" + SEP + "czysty", "brak",
                            "biuro" + SEP + "dni")
        self.assertEqual(out, cp852(
            HEADER + CLEAN_ROWS
            + "Błąd: nie można odczytać katalogu brak: "
              "nie ma takiego katalogu.\r\n"
            + DAYS_ROW
            + totals(3, 5, 3, 3, 0, 1, 1, impossible_already=1)))
        self.assertEqual(rc, ERROR)

    def test_scan_is_read_only(self):
        self.office()
        before = {}
        for top, _, files in os.walk(self.dir):
            for name in files:
                p = os.path.join(top, name)
                with open(p, "rb") as f:
                    before[p] = (f.read(), os.stat(p).st_mtime_ns)
        rc, _ = self.scan("biuro", "--json")
        self.assertEqual(rc, CHANGES)
        for p, (data, mtime) in before.items():
            with open(p, "rb") as f:
                self.assertEqual(f.read(), data, p)
            self.assertEqual(os.stat(p).st_mtime_ns, mtime, p)

    def test_usage_errors(self):
        for args, text in (
                ((), "Błąd: po --scan nie podano katalogu.\r\n"),
                (("--period=2008.6", "biuro"),
                 "Błąd: --period nie łączy się z --scan (okres każdego pliku "
                 "jest w jego nazwie).\r\n")):
            with self.subTest(args=args):
                rc, out = self.scan(*args)
                self.assertEqual(out, cp852(text + "Pomoc: kprdaty --help\r\n"))
                self.assertEqual(rc, ERROR)


class HostileNames(ScanCase):
    """A name is shown, never obeyed: whoever can make a directory on the
    office share chooses its name, and no byte of it may reach the terminal
    as a command or start a row of its own."""
    ESC = "client\x1b[31mRED\x1b[0m"
    FORGED = "klient\nB\u0142\u0105d: fa\u0142szywy"

    def rows(self, out):
        """The output's lines; none may hold a bare LF, CR or ESC."""
        self.assertNotIn(b"\x1b", out)
        lines = out.split(b"\r\n")
        for line in lines:
            self.assertNotIn(b"\n", line)
            self.assertNotIn(b"\r", line)
        return lines

    def test_each_file_is_one_row_and_no_escape_reaches_the_terminal(self):
        for name in (self.ESC, self.FORGED):
            self.put("biuro/%s/2008K880.6" % name, ledger(1, month=7))
        rc, out = self.scan("biuro")
        lines = self.rows(out)
        if harness.WINDOWS:
            # Windows lists such a directory but takes no path through it
            # (error 123, an invalid name): one error row for each, its
            # control characters escaped.
            self.assertEqual(ERROR, rc, out)
            errors = [l for l in lines if l.startswith(cp852("Błąd: "))]
            self.assertEqual(2, len(errors), out)
            self.assertIn(b"client\\x1b[31mRED\\x1b[0m: ", errors[0])
            self.assertIn(b"klient\\nB", errors[1])
            self.assertIn(cp852("Błędów:                             2"), out)
            return
        self.assertEqual(CHANGES, rc, out)
        ledgers = [l for l in lines if b"2008K880.6" in l]
        self.assertEqual(2, len(ledgers), out)
        # No forged error row, and the totals count two files and no error.
        self.assertFalse(any(l.startswith(cp852("Błąd")) for l in lines), out)
        self.assertIn(cp852("Plików:                             2"), out)
        self.assertIn(cp852("Błędów:                             0"), out)
        self.assertEqual(
            [b"biuro/client\\x1b[31mRED\\x1b[0m/2008K880.6",
             "biuro/klient\\nBłąd: fałszywy/2008K880.6".encode()],
            [l[52:] for l in ledgers])

    @unittest.skipIf(harness.WINDOWS, "a name's bytes as Linux keeps them")
    def test_a_stray_byte_lets_no_c1_through(self):
        # 0xFF is no UTF-8; after it, C2 9B (U+009B) and a bare 9B, each a
        # CSI to some terminal. Each is escaped on its own.
        name = os.fsdecode(b"x\xff\xc2\x9b[2J\x9by")
        self.put("biuro/%s/2008K880.6" % name, ledger(1, month=7))
        rc, out = self.scan("biuro")
        self.assertEqual(CHANGES, rc, out)
        self.assertNotIn(b"\xc2\x9b", out)
        self.assertIn(b"biuro/x\\xff\\xc2\\x9b[2J\\x9by/2008K880.6\r\n", out)

    @unittest.skipIf(harness.WINDOWS, "a FIFO is a POSIX file")
    def test_an_error_row_is_one_row_too(self):
        # A FIFO with a ledger's name is refused at the open: an error row
        # that names the path.
        os.makedirs(self.path("biuro/" + self.FORGED))
        os.mkfifo(self.path("biuro/%s/2008K880.6" % self.FORGED))
        rc, out = self.scan("biuro")
        self.assertEqual(ERROR, rc, out)
        errors = [l for l in self.rows(out) if l.startswith(cp852("Błąd: "))]
        self.assertEqual(
            [cp852("Błąd: nie można otworzyć pliku ") +
             "biuro/klient\\nBłąd: fałszywy/2008K880.6".encode() +
             cp852(": brak dostępu albo to nie jest zwykły plik.")], errors)

    @unittest.skipIf(harness.WINDOWS,
                     "under Wine an argument holding an ESC arrives split "
                     "in two (kprdaty answers 'za dużo argumentów')")
    def test_a_name_on_the_command_line_too(self):
        rc, out = harness.run(["--period=2008.6", "x\x1b[2Jy"], self.dir,
                              env=C, exe=PREVIEW)
        self.assertEqual(ERROR, rc, out)
        self.rows(out)
        self.assertIn(b"x\\x1b[2Jy", out)


class Json(ScanCase):
    def scan_json(self, *args, env=None):
        rc, out = self.scan("--json", *args, env=env)
        self.assertTrue(out.endswith(b"}\r\n"), out[-40:])
        return rc, json.loads(out.decode("utf-8"))

    def test_rows_and_totals_field_by_field(self):
        self.office()
        rc, doc = self.scan_json("biuro")
        self.assertEqual(rc, CHANGES)
        self.assertEqual(doc["exit_code"], CHANGES)
        rows = doc["rows"]
        self.assertEqual([r["path"] for r in rows], [
            p.replace("/", SEP) for p in (
                "biuro/czysty/2008K880.6", "biuro/czysty/2008K880.7",
                "biuro/dni/2009K880.2", "biuro/kopia/2008K880.6",
                "biuro/kopia/2008k880.11", "biuro/kopia/2008K880.5/2008K880.5",
                "biuro/postrzepiony/2008K880.6")])
        days = rows[2]
        self.assertEqual(days, {
            "path": "biuro%sdni%s2009K880.2" % (SEP, SEP), "type": "file",
            "period": {"year": 2009, "month": 2, "is_month": True},
            "entries": 2,
            "dates_to_change": 3, "impossible_days": 3,
            "impossible_already": 1, "tail_bytes": 0})
        self.assertEqual(rows[3]["dates_to_change"], 12)
        self.assertEqual(rows[4]["period"],
                         {"year": 2008, "month": 11, "is_month": True})
        self.assertEqual(rows[6]["tail_bytes"], 100)
        self.assertEqual(doc["totals"], {
            "files": 7, "entries": 12, "dates_to_change": 15,
            "impossible_days": 3, "impossible_already": 1, "tail_bytes": 100,
            "files_to_change": 2, "files_not_a_month": 0,
            "files_copy_above": 0, "errors": 0})

    def test_errors_are_rows_and_the_document_stays_whole(self):
        self.put("biuro/a/2008K880.6", ledger(1, month=6))
        rc, doc = self.scan_json("brak", "biuro")
        self.assertEqual(rc, ERROR)
        self.assertEqual(doc["exit_code"], ERROR)
        missing = doc["rows"][0]
        self.assertEqual((missing["path"], missing["type"]),
                         ("brak", "directory"))
        self.assertEqual((missing["error"]["step"], missing["error"]["reason"]),
                         ("list", "not_found"))
        self.assertIn(missing["error"]["code"], (2, 3))
        self.assertEqual(doc["rows"][1]["path"],
                         "biuro%sa%s2008K880.6" % (SEP, SEP))
        self.assertEqual(doc["totals"]["errors"], 1)
        self.assertEqual(doc["totals"]["files"], 1)

    def test_a_polish_name_comes_out_as_utf8(self):
        # A letter that Wine's default code pages (1252, 437) hold too, as
        # the Windows build takes names in the system's code page: under a
        # Polish Windows (1250, 852) any Polish letter goes the same way.
        # A UTF-8 locale, for Wine to read the Linux name right.
        self.put("biuro/klient Kraków/2008K880.6", ledger(1, month=7))
        rc, doc = self.scan_json("biuro", env={"LC_ALL": "C.UTF-8"})
        self.assertEqual(rc, CHANGES)
        row_ = doc["rows"][0]
        self.assertEqual(row_["path"],
                         "biuro%sklient Kraków%s2008K880.6" % (SEP, SEP))
        self.assertNotIn("path_hex", row_)
        self.assertEqual(row_["dates_to_change"], 4)

    @unittest.skipIf(harness.WINDOWS,
                     "Windows names are characters; only Linux names are "
                     "bytes that may not be UTF-8")
    def test_a_name_that_is_not_utf8(self):
        # "klient" and ISO-8859-2 a-ogonek: a name copied from an old share.
        name = b"biuro/klient\xb1"
        os.makedirs(os.path.join(self.dir.encode(), name))
        with open(os.path.join(self.dir.encode(), name, b"2008K880.6"),
                  "wb") as f:
            f.write(ledger(2, month=6))
        rc, out = self.scan("--json", "biuro")
        self.assertEqual(rc, NOTHING)
        text = out.decode("utf-8")  # valid UTF-8 all the same
        doc = json.loads(text)
        (row_,) = doc["rows"]
        self.assertEqual(row_["path"], "biuro/klient\ufffd/2008K880.6")
        raw = bytes.fromhex(row_["path_hex"])
        self.assertEqual(raw, name + b"/2008K880.6")
        self.assertTrue(os.path.isfile(os.path.join(self.dir.encode(), raw)))
        self.assertEqual(row_["entries"], 2)
        self.assertEqual(row_["period"], {"year": 2008, "month": 6,
                                             "is_month": True})


class SingleFileJson(ScanCase):
    def test_each_entry_with_its_dates_and_marks(self):
        self.put("2009K880.2", DAYS + b"xyz")
        rc, out = harness.run(["--json", "2009K880.2"], self.dir, env=C,
                              exe=PREVIEW)
        self.assertEqual(rc, CHANGES)
        doc = json.loads(out.decode("utf-8"))
        self.assertEqual(doc["file"], "2009K880.2")
        self.assertEqual(doc["period"],
                         {"year": 2009, "month": 2, "from": "name"})
        self.assertEqual(len(doc["entries"]), 2)
        first, second = doc["entries"]
        self.assertEqual(first["number"], 1)
        self.assertEqual(first["dates"][3:], [None, None])
        self.assertEqual(first["dates"][0], {
            "day": 29, "month": 1, "year": 2009, "mark": "!",
            "changes": True, "impossible": True, "impossible_now": False})
        self.assertEqual(first["dates"][2]["mark"], "*")
        self.assertEqual(second["dates"][0], {
            "day": 30, "month": 2, "year": 2009, "mark": "!",
            "changes": False, "impossible": True, "impossible_now": True})
        self.assertEqual(doc["summary"], {
            "entries": 2, "dates_to_change": 3, "entries_right": 1,
            "impossible_days": 3, "impossible_already": 1, "tail_bytes": 3})
        self.assertEqual(doc["exit_code"], CHANGES)

    def test_the_period_option_and_a_cut_name(self):
        self.put("2008K880.12a", ledger(1, month=12))
        rc, out = harness.run(["--json", "2008K880.12abc"], self.dir, env=C,
                              exe=PREVIEW)
        doc = json.loads(out.decode("utf-8"))
        self.assertEqual((doc["file"], doc["given"]),
                         ("2008K880.12a", "2008K880.12abc"))
        self.assertEqual(rc, NOTHING)
        rc, out = harness.run(["--json", "--period=2008.11", "2008K880.12a"],
                              self.dir, env=C, exe=PREVIEW)
        doc = json.loads(out.decode("utf-8"))
        self.assertEqual(doc["period"],
                         {"year": 2008, "month": 11, "from": "option"})
        self.assertNotIn("given", doc)
        self.assertEqual(doc["summary"]["dates_to_change"], 4)
        self.assertEqual(rc, CHANGES)


class OfficeQuestions(ScanCase):
    """What an office of many clients asks of the scan: only what needs a
    hand, without its backups, over any number of directories, in the
    order of the months, each file once."""

    def test_changes_only_still_counts_every_file(self):
        self.office()
        rc, out = self.scan("--changes-only", "biuro")
        self.assertEqual(rc, CHANGES)
        self.assertEqual(out, cp852(
            HEADER + office_rows(under="dni/") + office_rows(under="kopia/2008K880.6")
            + totals(7, 12, 15, 3, 100, 2, 0, impossible_already=1)))
        # An error is a row too.
        rc, out = self.scan("--changes-only", "biuro" + SEP + "czysty", "brak")
        self.assertEqual(rc, ERROR)
        self.assertEqual(out, cp852(
            HEADER + "Błąd: nie można odczytać katalogu brak: "
                     "nie ma takiego katalogu.\r\n"
            + totals(2, 3, 0, 0, 0, 0, 1)))

    def test_to_change_leaves_out_files_with_only_days_to_mend(self):
        """After a repair, --to-change lists what a re-stamp still has to
        do (and every error), not the files whose only mark is a day its
        month lacks; --changes-only lists those too. Both count every file
        in the totals."""
        self.put("biuro/a/2008K880.6", ledger(2, month=6))
        # Already re-stamped: its 31 June is for the bookkeeper to mend.
        self.put("biuro/b/2008K880.6",
                 make_entry([(31, 6, 2008), (15, 6, 2008), None, None,
                             None]))
        self.put("biuro/c/2008K880.6", ledger(3, month=7))
        only_days = row("biuro" + SEP + "b" + SEP + "2008K880.6", "06.2008",
                        1, 0, 1, 0)
        to_change = row("biuro" + SEP + "c" + SEP + "2008K880.6", "06.2008",
                        3, 12, 0, 0)
        missing = ("Błąd: nie można odczytać katalogu brak: "
                   "nie ma takiego katalogu.\r\n")
        sums = totals(3, 6, 12, 1, 0, 1, 1, impossible_already=1)
        for args, rows in ((("--to-change",), to_change + missing),
                           (("--changes-only", "--to-change"),
                            to_change + missing),
                           (("--changes-only",),
                            only_days + to_change + missing)):
            with self.subTest(args=args):
                rc, out = self.scan(*args, "biuro", "brak")
                self.assertEqual(out, cp852(HEADER + rows + sums))
                self.assertEqual(rc, ERROR)
        rc, out = self.scan("--to-change", "--json", "biuro")
        doc = json.loads(out.decode("utf-8"))
        self.assertEqual([r["path"] for r in doc["rows"]],
                         ["biuro" + SEP + "c" + SEP + "2008K880.6"])
        self.assertEqual(doc["totals"]["files"], 3)
        self.assertEqual(rc, CHANGES)

    def test_a_missing_name_is_told_as_what_it_names(self):
        """A name on the command line that is not there: one with a
        ledger's form is a missing file, not a missing directory; any other
        is a missing directory; a ledger's name in a directory that is not
        there says the directory is missing."""
        self.put("biuro/a/2008K880.6", ledger(1, month=6))
        rc, out = self.scan("biuro" + SEP + "2008K880.7", "brak",
                            "brak" + SEP + "2008K880.6")
        self.assertEqual(rc, ERROR)
        self.assertEqual(out, cp852(
            HEADER
            + "Błąd: nie można otworzyć pliku biuro%s2008K880.7: "
              "nie ma takiego pliku.\r\n" % SEP
            + "Błąd: nie można odczytać katalogu brak: "
              "nie ma takiego katalogu.\r\n"
            + "Błąd: nie można otworzyć pliku brak%s2008K880.6: "
              "nie ma takiego katalogu.\r\n" % SEP
            + totals(0, 0, 0, 0, 0, 0, 3)))

    def test_excluded_backups_are_passed_over(self):
        self.put("biuro/a/2008K880.6", ledger(1, month=6))
        self.put("biuro/a/kopia_2024-10-01/2008K880.6", ledger(1, month=7))
        self.put("biuro/a/2008K880.7", ledger(1, month=6))
        rc, out = self.scan("--exclude=kopia*", "--exclude", "2008K880.7",
                            "biuro")
        self.assertEqual(rc, NOTHING, out)
        self.assertEqual(out, cp852(
            HEADER + row("biuro/a/2008K880.6", "06.2008", 1, 0, 0, 0)
            + totals(1, 1, 0, 0, 0, 0, 0)))

    def test_scan_only_options_and_a_missing_pattern(self):
        for args, text in (
                (("--changes-only", "2008K880.6"),
                 "Błąd: --changes-only, --to-change i --exclude działają "
                 "tylko z --scan."),
                (("--to-change", "2008K880.6"),
                 "Błąd: --changes-only, --to-change i --exclude działają "
                 "tylko z --scan."),
                (("--exclude=x", "2008K880.6"),
                 "Błąd: --changes-only, --to-change i --exclude działają "
                 "tylko z --scan."),
                (("--scan", "--exclude"), "Błąd: po --exclude brak wzorca."),
                (("--scan", "--exclude=", "biuro"),
                 "Błąd: po --exclude brak wzorca.")):
            with self.subTest(args=args):
                rc, out = harness.run(args, self.dir, env=C, exe=PREVIEW)
                self.assertEqual(rc, ERROR)
                self.assertEqual(out, cp852(text + "\r\nPomoc: kprdaty --help\r\n"))

    def test_any_number_of_directories(self):
        names = ["k%02d" % i for i in range(40)]
        for name in names:
            self.put(name + "/2008K880.6", ledger(1, month=6))
        rc, out = self.scan(*names)
        self.assertEqual(rc, NOTHING, out[:200])
        self.assertEqual(out, cp852(
            HEADER + "".join(row(n + "/2008K880.6", "06.2008", 1, 0, 0, 0)
                             for n in names)
            + totals(40, 40, 0, 0, 0, 0, 0)))

    def test_months_in_order_and_a_month_that_is_none(self):
        for month in (13, 2, 10, 1):
            self.put("biuro/2008K880.%d" % month, ledger(1, month=month))
        self.put("biuro/2007K880.12", ledger(1, month=12, year=2007))
        rc, out = self.scan("biuro")
        self.assertEqual(rc, NOTHING, out)
        self.assertEqual(out, cp852(
            HEADER
            + row("biuro/2007K880.12", "12.2007", 1, 0, 0, 0)
            + row("biuro/2008K880.1", "01.2008", 1, 0, 0, 0)
            + row("biuro/2008K880.2", "02.2008", 1, 0, 0, 0)
            + row("biuro/2008K880.10", "10.2008", 1, 0, 0, 0)
            # Four dates already of month 13: nothing to change, every one
            # a day no month has.
            + row("biuro/2008K880.13", "13.2008#", 1, 0, 4, 0)
            + totals(5, 5, 0, 4, 0, 0, 0, not_a_month=1)))
        rc, doc = self.scan_json("biuro")
        self.assertEqual([r["period"]["is_month"] for r in doc["rows"]],
                         [True, True, True, True, False])
        self.assertEqual(doc["totals"]["files_not_a_month"], 1)

    def scan_json(self, *args):
        rc, out = self.scan("--json", *args)
        return rc, json.loads(out.decode("utf-8"))

    def test_a_ledger_named_directly_is_a_scan_of_one_file(self):
        self.put("biuro/a/2008K880.6", ledger(2, month=7))
        self.put("biuro/a/notatki.txt", b"x")
        rc, out = self.scan("biuro" + SEP + "a" + SEP + "2008K880.6")
        self.assertEqual(rc, CHANGES)
        self.assertEqual(out, cp852(
            HEADER + row("biuro/a/2008K880.6", "06.2008", 2, 8, 0, 0)
            + totals(1, 2, 8, 0, 0, 1, 0)))
        rc, out = self.scan("biuro" + SEP + "a" + SEP + "notatki.txt")
        self.assertEqual(rc, ERROR)
        self.assertIn(cp852("Błąd: nie można otworzyć pliku "
                            + "biuro/a/notatki.txt".replace("/", SEP)
                            + ": nazwa nie ma postaci rrrrK880.mm.\r\n"), out)

    def test_a_hard_link_counts_once(self):
        self.put("biuro/a/2008K880.6", ledger(2, month=7))
        os.makedirs(self.path("biuro/b"))
        os.link(self.path("biuro/a/2008K880.6"), self.path("biuro/b/2008K880.6"))
        rc, out = self.scan("biuro")
        self.assertEqual(rc, CHANGES)
        self.assertEqual(out, cp852(
            HEADER + row("biuro/a/2008K880.6", "06.2008", 2, 8, 0, 0)
            + totals(1, 2, 8, 0, 0, 1, 0)))

    def test_after_perstam_the_note_speaks_of_the_entries_as_they_are(self):
        self.put("biuro/dni/2009K880.2", DAYS)
        rc, _ = harness.run(["2009K880.2"], self.path("biuro/dni"), env=C)
        self.assertEqual(rc, 0)
        for args in (("--scan", "biuro"), ("2009K880.2",)):
            with self.subTest(args=args):
                cwd = self.dir if args[0] == "--scan" else self.path("biuro/dni")
                rc, out = harness.run(args, cwd, env=C, exe=PREVIEW)
                self.assertEqual(rc, NOTHING, out)
                self.assertNotIn(cp852("w tym błędnych już przed zmianą"), out)
                self.assertTrue(out.endswith(cp852(
                    "Uwaga: daty oznaczone ! mają dzień, którego nie ma w "
                    "miesiącu.\r\nPopraw te pozycje w programie KPR.\r\n")),
                    out[-200:])


@unittest.skipIf(harness.WINDOWS, "POSIX links, FIFOs, locks and modes")
class PosixTrouble(ScanCase):
    def test_links_fifos_locks_and_modes(self):
        self.office()
        # Links back up the tree, and a pair of links that lead round.
        os.symlink("..", self.path("biuro/czysty/w_gore"))
        os.symlink(".", self.path("biuro/petla"))
        os.symlink("b", self.path("biuro/dni/a"))
        os.symlink("a", self.path("biuro/dni/b"))
        # A link to a ledger file, named like one: passed over, so that the
        # file is not counted twice.
        os.symlink("2008K880.6", self.path("biuro/czysty/2008K880.10"))
        # Links to directories named like ledgers: passed over, neither
        # read nor walked.
        os.symlink("..", self.path("biuro/czysty/2008K880.8"))
        os.symlink(self.path("biuro/kopia"), self.path("biuro/2008K880.9"))
        # A FIFO with a ledger's name: read by nobody, even as root.
        os.mkfifo(self.path("biuro/postrzepiony/2008K880.7"))
        held = self.put("biuro/zajety/2008K880.6", ledger(1, month=6))
        # A directory its user may not list (run as another user than root,
        # whom the mode bits would not stop).
        closed = self.put("biuro/zamkniety/plik/2008K880.6", b"")
        os.chmod(closed, 0)
        os.chmod(os.path.dirname(closed), 0)
        self.addCleanup(os.chmod, os.path.dirname(closed), 0o755)
        with open(held, "rb") as f:
            fcntl.flock(f, fcntl.LOCK_EX)
            rc, out = self.scan_unprivileged("biuro")
        self.assertEqual(out, cp852(
            HEADER + office_rows()
            + "Błąd: nie można otworzyć pliku biuro/postrzepiony/2008K880.7: "
              "brak dostępu albo to nie jest zwykły plik.\r\n"
            + "Błąd: nie można otworzyć pliku biuro/zajety/2008K880.6: plik "
              "jest zablokowany przez inny program (I/O error 32).\r\n"
            + "Błąd: nie można odczytać katalogu biuro/zamkniety/plik: "
              "brak dostępu.\r\n"
            + totals(7, 12, 15, 3, 100, 2, 3, impossible_already=1)))
        self.assertEqual(rc, ERROR)

    def test_a_failing_look_before_the_open_is_told(self):
        # The look at what a name holds, made before it is opened, fails
        # (strace makes statx fail): the file is told, never read on a
        # guess. Where the system has no such call, another look is made
        # and the scan is as ever.
        strace = shutil.which("strace")
        if not strace:
            self.fail("strace is not installed (Debian package strace)")
        self.put("biuro/czysty/2008K880.6", ledger(2, month=6))
        self.put("biuro/czysty/2008K880.7", ledger(1, month=7))
        # A sanitizer build: the leak check cannot work under a tracer.
        env = dict(os.environ, **C)
        env["ASAN_OPTIONS"] = (os.environ.get("ASAN_OPTIONS", "")
                               + ":detect_leaks=0")
        failed = ("Błąd: nie można otworzyć pliku biuro/czysty/2008K880.%d: "
                  "błąd systemu nr 1117.\r\n")
        for error, rc, text in (
                ("EIO", ERROR, HEADER + failed % 6 + failed % 7
                 + totals(0, 0, 0, 0, 0, 0, 2)),
                ("ENOSYS", NOTHING, HEADER + CLEAN_ROWS
                 + totals(2, 3, 0, 0, 0, 0, 0))):
            with self.subTest(error=error):
                p = subprocess.run(
                    [strace, "-f", "-qq", "-o", os.devnull, "-e",
                     "trace=statx", "-e", "inject=statx:error=" + error,
                     PREVIEW, "--scan", "biuro"], cwd=self.dir,
                    env=env, stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                    timeout=60)
                self.assertNotIn(b"strace: ", p.stderr)
                self.assertEqual(cp852(text), p.stdout)
                self.assertEqual(rc, p.returncode)

    def test_unreadable_file_by_its_mode(self):
        path = self.put("biuro/a/2008K880.6", ledger(1, month=6))
        os.chmod(path, 0)
        self.put("biuro/b/2008K880.6", ledger(1, month=7))
        rc, out = self.scan_unprivileged("biuro")
        self.assertEqual(out, cp852(
            HEADER
            + "Błąd: nie można otworzyć pliku biuro/a/2008K880.6: "
              "brak dostępu albo to nie jest zwykły plik.\r\n"
            + row("biuro/b/2008K880.6", "06.2008", 1, 4, 0, 0)
            + totals(1, 1, 4, 0, 0, 1, 1)))
        self.assertEqual(rc, ERROR)

    def test_progress_only_on_a_terminal_and_never_in_the_output(self):
        import pty
        import threading
        import time
        self.office()
        # Rows enough to fill a pipe of one page several times over.
        for year in range(1901, 1981):
            self.put("biuro/wielu/%dK880.1" % year, ledger(1, month=1))
        _, expected = self.scan("biuro")
        # Standard error a pipe: not a byte of progress.
        p = subprocess.run([PREVIEW, "--scan", "biuro"], cwd=self.dir,
                           env=dict(os.environ, **C), stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
        self.assertEqual((p.stdout, p.stderr), (expected, b""))
        # A terminal: the counter shows once the scan has taken half a
        # second, and the output stays the same. Standard output is a pipe
        # of one page, left unread until the scan waits on it; from then on
        # the time that passes is what the program watches, so it is waited
        # for as such.
        leader, follower = pty.openpty()
        r, w = os.pipe()
        fcntl.fcntl(w, fcntl.F_SETPIPE_SZ, 4096)
        try:
            proc = subprocess.Popen([PREVIEW, "--scan", "biuro"],
                                    cwd=self.dir, env=dict(os.environ, **C),
                                    stdout=w, stderr=follower,
                                    stdin=subprocess.DEVNULL)
        finally:
            os.close(w)
            os.close(follower)
        self.addCleanup(proc.kill)
        drawn = []

        def read_terminal():
            try:
                while chunk := os.read(leader, 4096):
                    drawn.append(chunk)
            except OSError:  # the terminal is gone with the program
                pass

        reader = threading.Thread(target=read_terminal)
        reader.start()
        try:
            deadline = time.monotonic() + 60
            while not (wait_queued(r) > 4096 - 200 and asleep(proc)):
                self.assertIsNone(proc.poll(), "the scan ended early")
                self.assertLess(time.monotonic(), deadline,
                                "the scan never filled the pipe")
                time.sleep(0.005)
            time.sleep(0.6)
            out = b""
            while chunk := os.read(r, 65536):
                out += chunk
            self.assertEqual(proc.wait(timeout=60), CHANGES)
        finally:
            os.close(r)
            reader.join(timeout=60)
            os.close(leader)
        self.assertEqual(out, expected)
        screen = b"".join(drawn)
        counter = re.compile(rb"\rkprdaty: plik\xa2w (\d+), pozycji (\d+)")
        shown = counter.findall(screen)
        self.assertTrue(shown, screen)
        files, entries = map(int, shown[-1])
        self.assertTrue(0 < files <= 87 and files <= entries <= 92, shown)
        # Wiped at the end: blanks between two carriage returns.
        self.assertRegex(screen, rb"\r +\r\Z")


def wait_queued(r):
    """How many bytes wait in the pipe, without taking them out."""
    return struct.unpack("i", fcntl.ioctl(r, termios.FIONREAD,
                                          b"\0\0\0\0"))[0]


def asleep(proc):
    """Whether the process sleeps (state S in /proc)."""
    with open("/proc/%d/stat" % proc.pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0] == "S"


@unittest.skipUnless(harness.WINDOWS and HELPER, "the Windows build only")
class WindowsTrouble(ScanCase):
    def test_windows_paths_links_and_a_file_held_by_another_program(self):
        self.office()
        # Wine shows links to directories as reparse points, as Windows
        # shows junctions and directory links: never followed.
        os.symlink("..", self.path("biuro/czysty/w_gore"))
        os.symlink(".", self.path("biuro/petla"))
        # Named like a ledger, a link to a directory is still passed over.
        os.symlink("..", self.path("biuro/czysty/2008K880.8"))
        held = "biuro\\kopia\\2008K880.6"
        full = "Z:" + self.dir.replace("/", "\\") + "\\biuro"
        env = dict(os.environ, WINHELPER_PROGRAM="Z:" + os.path.abspath(
                       PREVIEW).replace("/", "\\"),
                   WINHELPER_CMDLINE='kprdaty.exe --scan "%s"' % full, **C)
        def attempt():
            p = subprocess.run(harness.RUNNER + [HELPER, "hold", held],
                               cwd=self.dir, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL,
                               stdin=subprocess.DEVNULL, timeout=120)
            return p.returncode, p.stdout

        p = subprocess.CompletedProcess(None, *harness.retried(attempt,
                                                               self.dir))
        locked = ("Błąd: nie można otworzyć pliku %s\\kopia\\2008K880.6: plik "
                  "jest zablokowany przez inny program (I/O error 32).\r\n"
                  % full)
        rows = office_rows(full, instead={"kopia/2008K880.6": locked})
        self.assertEqual(p.stdout, cp852(
            HEADER + rows
            + totals(6, 9, 3, 3, 100, 1, 1, impossible_already=1)))
        self.assertEqual(p.returncode, ERROR)



def landlock_abi():
    """The kernel's Landlock ABI version, 0 without it."""
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    # landlock_create_ruleset(NULL, 0, LANDLOCK_CREATE_RULESET_VERSION)
    abi = libc.syscall(444, None, ctypes.c_size_t(0), ctypes.c_uint32(1))
    return max(abi, 0)


@unittest.skipIf(harness.WINDOWS or harness.RUNNER,
                 "Landlock is Linux's; the probe is loaded into a native run")
class KernelGuard(ScanCase):
    """kprdaty gives up the right to write before it opens anything: a
    write that code of its own would make at the end of a run (a library
    loaded into it tries one) is refused by the kernel. The writer, perstam,
    run with the same library, shows that the probe can write."""

    def probe(self, exe, args):
        lib = os.environ.get("PERSTAM_WRITE_PROBE_LIB")
        if not lib:
            self.fail("PERSTAM_WRITE_PROBE_LIB names no library: run "
                      "through ctest")
        target = self.path("written by the probe")
        env = dict(os.environ, LC_ALL="C", LD_PRELOAD=lib,
                   PERSTAM_WRITE_PROBE=target,
                   ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "")
                   + ":verify_asan_link_order=0")
        p = subprocess.run([exe] + args, cwd=self.dir, env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           stdin=subprocess.DEVNULL, timeout=60)
        made = os.path.exists(target)
        if made:
            os.unlink(target)
        return p.returncode, p.stdout, p.stderr, made

    def test_no_write_even_from_its_own_code(self):
        if landlock_abi() < 1:
            self.skipTest("this kernel has no Landlock")
        self.put("biuro/kowalski/2008K880.6", ledger(2, month=7))
        self.put("2008K880.6", ledger(2, month=7))
        for args in (["--scan", "biuro"], ["2008K880.6"]):
            with self.subTest(args=args):
                rc, out, err, made = self.probe(PREVIEW, args)
                self.assertEqual(CHANGES, rc, out)
                self.assertIn(b"write-probe: refused 13\n", err)
                self.assertFalse(made)
        rc, out, err, made = self.probe(harness.EXE, ["2008K880.6"])
        self.assertEqual(0, rc, out)
        self.assertIn(b"write-probe: made\n", err)
        self.assertTrue(made)


if __name__ == "__main__":
    unittest.main()
