"""Clients' folders named in any script: Cyrillic, Greek, Chinese, an emoji
(beyond the 16-bit characters), Polish letters, and a character no 8-bit
code page holds. kprdaty and kprnapraw reach each of them, on Windows under
a Polish system (ANSI 1250, OEM 852) and under a Western one (1252, 437)
alike: the scan's rows, figures and exit code are those of the Linux build
on the same tree, the JSON carries each name in UTF-8 exactly, the repair
makes each file what perstam makes of a copy, and the undo puts every byte
back.

Redirected output shows a name on Windows in code page 852, as the
programs' own text there, whatever the system's code page, so that a line
is in one code page; a character 852 lacks is written as the escapes of
its UTF-8 bytes, never as a "?" that could name another file. On Linux a
name is shown as its bytes."""
import json
import os
import unittest

import harness
from harness import cp852, ledger
from test_repair import DONE, RepairCase, read_journal, sha
from test_scan import HEADER, PREVIEW, totals

SEP = "\\" if harness.WINDOWS else "/"
CHANGES = 1

# Each client's folder and its one ledger file: (folder, file, data, figures
# (period, entries, dates to change, impossible days, tail bytes)).
CLIENTS = [
    # Ukrainian: a sole trader's folder.
    ("Шевченко_ФОП", "2022K880.8", ledger(3, month=7, year=2022, seed=101),
     ("08.2022", 3, 12, 0, 0)),
    ("Παπαδόπουλος", "2021K880.3", ledger(2, month=2, year=2021, seed=102),
     ("03.2021", 2, 8, 0, 0)),
    ("東京商事", "2020K880.5", ledger(1, month=4, year=2020, seed=103),
     ("05.2020", 1, 4, 0, 0)),
    # Beyond the 16-bit characters: a pair of UTF-16 units. Clean.
    ("klient \U0001F600", "2019K880.2", ledger(2, month=2, year=2019,
                                               seed=104),
     ("02.2019", 2, 0, 0, 0)),
    # "ó" is in 1250 and 1252, "ł" in 1250 alone.
    ("wójcik_łucja", "2018K880.6", ledger(2, month=7, year=2018, seed=105),
     ("06.2018", 2, 8, 0, 0)),
    # U+A66E, in no code page of a byte a character.
    ("oko_\ua66e", "2017K880.11", ledger(1, month=10, year=2017, seed=106)
     + b"\x07" * 50, ("11.2017", 1, 4, 0, 50)),
]
# The walk's order: directories by the bytes of their names, which in UTF-8
# is the order of the characters.
CLIENTS.sort(key=lambda c: c[0].encode("utf-8"))
FILES = {("biuro/%s/%s" % (folder, name)).encode("utf-8"): data
         for folder, name, data, _ in CLIENTS}


def shown(text):
    """A name as redirected output carries it: on Windows each character
    in code page 852, or the escapes of its UTF-8 bytes where 852 lacks
    it; on Linux its bytes."""
    text = text.replace("/", SEP)
    if not harness.WINDOWS:
        return text.encode("utf-8")
    out = b""
    for ch in text:
        try:
            out += ch.encode("cp852")
        except UnicodeEncodeError:
            out += "".join("\\x%02x" % b for b in ch.encode("utf-8")).encode()
    return out


def scan_row(path, figures):
    period, entries, to_change, impossible, tail = figures
    return (("%-8s%11d%12d%12d%7d  " % (period, entries, to_change,
                                         impossible, tail)).encode()
            + shown(path) + b"\r\n")


class NamesCase(RepairCase):
    """One system locale: ENV puts Wine in it."""
    ENV = None

    def env(self):
        return self.ENV() if callable(self.ENV) else dict(self.ENV)

    def full_path(self, relative):
        """The path the repair's journal records for a file."""
        if harness.WINDOWS:
            from test_windows import windows_path
            return windows_path(self.path(relative))
        return os.path.join(os.path.realpath(self.dir), relative)

    def test_scan_rows_json_and_a_folder_named_directly(self):
        self.put_office(FILES)
        rc, out = harness.run(["--scan", "biuro"], self.dir, env=self.env(),
                              exe=PREVIEW)
        rows = b"".join(scan_row("biuro/%s/%s" % (folder, name), figures)
                        for folder, name, _, figures in CLIENTS)
        self.assertEqual(out, cp852(HEADER) + rows + cp852(
            totals(6, 11, 36, 0, 50, 5, 0)))
        self.assertNotIn(b"?", out)
        self.assertEqual(rc, CHANGES)

        rc, out = harness.run(["--scan", "--json", "biuro"], self.dir,
                              env=self.env(), exe=PREVIEW)
        doc = json.loads(out.decode("utf-8"))
        self.assertEqual(rc, CHANGES)
        self.assertEqual(doc["exit_code"], CHANGES)
        self.assertEqual(
            [(r["path"], r["entries"], r["dates_to_change"], r["tail_bytes"])
             for r in doc["rows"]],
            [(SEP.join(("biuro", folder, name)), figures[1], figures[2],
              figures[4]) for folder, name, _, figures in CLIENTS])
        for r in doc["rows"]:
            self.assertNotIn("path_hex", r)
        self.assertEqual((doc["totals"]["files"], doc["totals"]["errors"]),
                         (6, 0))

        # A client's folder on the command line, as a person types it.
        folder, name, _, figures = next(c for c in CLIENTS
                                        if c[0] == "Шевченко_ФОП")
        rc, out = harness.run(["--scan", "biuro" + SEP + folder], self.dir,
                              env=self.env(), exe=PREVIEW)
        self.assertEqual(out, cp852(HEADER) + scan_row(
            "biuro/%s/%s" % (folder, name), figures)
            + cp852(totals(1, 3, 12, 0, 0, 1, 0)))
        self.assertEqual(rc, CHANGES)

    def test_repair_journal_and_undo(self):
        self.put_office(FILES)
        oracle = self.oracle(FILES)
        rc, out = self.repair("--backup=kopie", "--yes", "biuro",
                              env=self.env())
        self.assertEqual(rc, DONE, out)
        self.assertNotIn(b"?", out)
        for folder, name, _, figures in CLIENTS:
            if figures[2]:
                self.assertIn(b"Naprawiono " + shown(
                    "biuro/%s/%s" % (folder, name)) + b"\r\n",
                    out)
        # Each file as perstam makes a copy of it; the clean one untouched.
        self.assertEqual(self.contents(FILES), oracle)
        (run_name,) = self.run_directories()
        run_dir = os.path.join(self.path("kopie"), run_name)
        # The backups under the very names, with the bytes from before.
        repaired = {("biuro/%s/%s" % (folder, name)).encode()
                    for folder, name, _, figures in CLIENTS if figures[2]}
        self.assertEqual(self.files_under(run_dir),
                         repaired | {b"journal.jsonl"})
        for relative in repaired:
            with open(os.path.join(run_dir.encode(), relative), "rb") as f:
                self.assertEqual(f.read(), FILES[relative], relative)
        # The journal names each file in UTF-8, exactly as it is.
        lines = read_journal(os.path.join(run_dir, "journal.jsonl"))
        for relative in repaired:
            path = self.full_path(relative.decode())
            mine = [l for l in lines if l.get("path") == path]
            self.assertEqual([l["step"] for l in mine],
                             ["planned", "backed_up", "restamped", "checked"],
                             path)
            for line in mine:
                self.assertNotIn("path_hex", line)
            self.assertEqual(mine[1]["sha256"], sha(FILES[relative]))
            self.assertEqual(mine[3]["sha256_after"], sha(oracle[relative]))

        rc, out = self.repair(
            "--undo=" + self.full_path("kopie/%s/journal.jsonl" % run_name),
            env=self.env())
        self.assertEqual(rc, DONE, out)
        self.assertNotIn(b"?", out)
        self.assertEqual(self.contents(FILES), FILES)


class WindowsNamesCase(NamesCase):
    # A ledger named on the command line: judged by perstam's rules as
    # perstam would take the name, in the system's code page, one byte a
    # character; a character that code page lacks is a "?", which the
    # rules refuse (perstam could not open that name). The user is told
    # of the character, not of a "?" they never typed.
    NAMED = None

    def test_a_ledger_named_directly(self):
        for name in ("2008łódź.6", "2008Шевч.6"):
            with self.subTest(name=name):
                before = ledger(2, month=7)
                with open(os.path.join(self.dir, name), "wb") as f:
                    f.write(before)
                rc, out = harness.run([name], self.dir, env=self.env(),
                                      exe=PREVIEW)
                if name in self.NAMED:
                    self.assertEqual(rc, CHANGES, out)
                    self.assertTrue(out.startswith(
                        b"Plik: " + shown(name) + b"\r\n"),
                        out)
                else:
                    self.assertEqual(rc, 2, out)
                    self.assertIn(cp852("Błąd: nazwa ") + shown(
                        name) + cp852(
                            " nie ma postaci rrrrK880.mm,\r\n"
                            "nazwa ma znak, którego nie ma w stronie kodowej "
                            "systemu: PERSTAM jej nie przyjmie.\r\n"), out)
                # Read, never written.
                with open(os.path.join(self.dir, name), "rb") as f:
                    self.assertEqual(f.read(), before)
        # A "?" typed is told as before.
        rc, out = harness.run(["2008K?80.6"], self.dir, env=self.env(),
                              exe=PREVIEW)
        self.assertEqual(rc, 2, out)
        self.assertIn(cp852("Błąd: nazwa 2008K?80.6 nie ma postaci "
                            "rrrrK880.mm,\r\nnazwa nie może zawierać znaku "
                            "?.\r\n"), out)


def polish():
    import console_pty
    return console_pty.polish_locale_env()


# On Linux names are bytes whatever the locale: one run is enough.
@unittest.skipUnless(harness.WINDOWS, "the Windows system's code pages")
class PolishWindows(WindowsNamesCase):
    ENV = staticmethod(polish)
    NAMED = ("2008łódź.6",)


# Wine takes the Windows code pages from the locale: C.UTF-8 is a Western
# Windows (1252, 437) that reads the Linux names right.
@unittest.skipUnless(harness.WINDOWS, "the Windows system's code pages")
class WesternWindows(WindowsNamesCase):
    ENV = {"LC_ALL": "C.UTF-8"}
    NAMED = ()


@unittest.skipIf(harness.WINDOWS, "the Linux build's own run")
class Linux(NamesCase):
    ENV = {"LC_ALL": "C"}


del NamesCase, WindowsNamesCase  # the locales above are the cases

if __name__ == "__main__":
    unittest.main()
