"""kprnapraw's runs kept like snapshots, end to end: --runs lists what a
backup directory holds (a run undone, one finished, one the power cut
short, and what is no run there), --verify reads each copy a journal names
against its digest without touching the office, and a file of 100,000
entries leaves no row of dots in its run's journal."""
import json
import os
import random
import unittest

import harness
from harness import cp852, ledger
from test_repair import (C, DONE, SEP, FAILED, LOCKED, LOCKED_DATA, LODZ,
                         LODZ_SHOWN, POSIX_ONLY, REFUSED, RepairCase,
                         read_journal, sha)

NOWAK = {
    b"biuro/nowak/2009K880.4": ledger(2, month=3, year=2009, seed=30),
    # Passed over by the plan: its month is none.
    b"biuro/nowak/2008K880.13": ledger(2, month=7, seed=80),
    b"biuro/nowak/2010K880.2": ledger(2, month=1, year=2010, seed=40),
    LOCKED: LOCKED_DATA,
}
KOWALSKI = {
    b"biuro/kowalski/2008K880.6": ledger(3, month=7, seed=10),
    b"biuro/kowalski/2009K880.11": ledger(4, month=10, year=2009, seed=20),
}

# A run the power cut short: three files planned, one done, the second
# backed up, and the line after that cut in the middle. Its one tree has a
# name that is not UTF-8.
CUT = "20200102-030405"


def cut_journal(top):
    tree = os.path.join(top, b"biuro/" + LODZ)
    lines = [{"step": "started", "files": 3,
              "trees": [{"path": tree.decode(errors="replace"),
                         "path_hex": tree.hex(), "backup": "biuro"}]}]
    for n in (1, 2, 3):
        lines.append({"step": "planned", "path": "/x/2009K880.%d" % n,
                      "period": {"year": 2009, "month": n},
                      "dates_to_change": 4})
    lines += [{"step": "backed_up", "path": "/x/2009K880.1",
               "backup": "biuro/2009K880.1", "size": 0, "sha256": "0" * 64},
              {"step": "restamped", "path": "/x/2009K880.1",
               "perstam_exit_code": 0, "perstam_output": "Koniec.\r\n"},
              {"step": "checked", "path": "/x/2009K880.1", "size": 0,
               "sha256_after": "1" * 64},
              {"step": "backed_up", "path": "/x/2009K880.2",
               "backup": "biuro/2009K880.2", "size": 0, "sha256": "0" * 64}]
    text = b"".join(json.dumps(l).encode() + b"\n" for l in lines)
    return text + b'{"step":"resta'


@POSIX_ONLY
class Runs(RepairCase):
    """A backup directory with a run undone, a finished one, one cut short,
    and what is not a run: a directory without a journal, a file and a
    link to a run."""

    def setUp(self):
        super().setUp()
        self.put_office({**NOWAK, **KOWALSKI})
        held = self.hold(LOCKED)
        rc, out = self.repair("--backup=kopie", "--yes", "biuro/nowak")
        held.close()
        self.assertEqual(rc, REFUSED)
        # One passed over by the plan, one when its turn came: --runs
        # counts both, as the run did.
        self.assertIn(cp852("Plików naprawionych:                2\r\n"
                            "Plików pominiętych:                 2\r\n"), out)
        (self.undone,) = self.run_directories()
        rc, _ = self.repair("--undo=kopie/%s/journal.jsonl" % self.undone)
        self.assertEqual(rc, DONE)
        rc, _ = self.repair("--backup=kopie", "--yes", "biuro/kowalski")
        self.assertEqual(rc, DONE)
        (self.finished,) = set(self.run_directories()) - {self.undone}
        kopie = self.path("kopie")
        os.mkdir(os.path.join(kopie, CUT))
        with open(os.path.join(kopie, CUT, "journal.jsonl"), "wb") as f:
            f.write(cut_journal(self.bdir))
        os.mkdir(os.path.join(kopie, "notatki"))
        with open(os.path.join(kopie, "czytaj.txt"), "wb") as f:
            f.write(b'{"step":"started","files":0}\n')
        os.symlink(self.finished, os.path.join(kopie, "99999999-999999"))

    def start(self, name):
        """The start as a person reads it, from the run's name."""
        return "%s-%s-%s %s:%s:%s" % (name[0:4], name[4:6], name[6:8],
                                     name[9:11], name[11:13], name[13:15])

    def test_runs_as_text(self):
        before = harness.tree_state(self.dir)
        rc, out = self.repair("--runs=kopie")
        self.assertEqual(rc, DONE, out)
        d = self.dir
        # In the order of their names, which is the order they started in.
        expected = (
            cp852("Naprawa %s, początek 2020-01-02 03:04:05: niedokończona "
                  "(przerwana)\r\n  Katalog: %s/biuro/" % (CUT, d))
            + LODZ_SHOWN
            + cp852("\r\n  Plików w planie: 3, naprawionych: 1, "
                    "pominiętych: 0, przywróconych: 0\r\n"
                    "  Dziennik: kopie/%s/journal.jsonl\r\n"
                    "  Wierszy dziennika uszkodzonych (pominięte): 1\r\n"
                    "\r\n" % CUT)
            + cp852("Naprawa %s, początek %s: zakończona, cofnięta\r\n"
                    "  Katalog: %s/biuro/nowak\r\n"
                    "  Plików w planie: 3, naprawionych: 2, "
                    "pominiętych: 2, przywróconych: 2\r\n"
                    "  Dziennik: kopie/%s/journal.jsonl\r\n\r\n"
                    % (self.undone, self.start(self.undone), d, self.undone))
            + cp852("Naprawa %s, początek %s: zakończona\r\n"
                    "  Katalog: %s/biuro/kowalski\r\n"
                    "  Plików w planie: 2, naprawionych: 2, "
                    "pominiętych: 0, przywróconych: 0\r\n"
                    "  Dziennik: kopie/%s/journal.jsonl\r\n\r\n"
                    % (self.finished, self.start(self.finished), d,
                       self.finished))
            + cp852("Napraw w katalogu kopii: 3\r\n"))
        self.assertEqual(out, expected)
        # A look, nothing more.
        self.assertEqual(harness.tree_state(self.dir), before)

    def test_runs_as_json(self):
        rc, out = self.repair("--runs=kopie", "--json")
        self.assertEqual(rc, DONE, out)
        doc = json.loads(out)
        lodz = os.path.join(self.bdir, b"biuro/" + LODZ)

        def run(name, trees, state, files, repaired, refused, undone, undo,
                started, damaged=0):
            return {"directory": "kopie/" + name,
                    "journal": "kopie/%s/journal.jsonl" % name,
                    "started": started, "trees": trees, "state": state,
                    "finished": state == "finished", "files": files,
                    "repaired": repaired, "refused": refused, "failed": 0,
                    "undone": undone, "undo": undo, "damaged_lines": damaged}
        self.assertEqual(doc, {
            "backup": "kopie",
            "runs": [
                run(CUT, [{"path": lodz.decode(errors="replace"),
                           "path_hex": lodz.hex()}], "interrupted", 3, 1, 0,
                    0, "none", "2020-01-02 03:04:05", damaged=1),
                run(self.undone, [{"path": self.path("biuro/nowak")}],
                    "finished", 3, 2, 2, 2, "whole",
                    self.start(self.undone)),
                run(self.finished, [{"path": self.path("biuro/kowalski")}],
                    "finished", 2, 2, 0, 0, "none",
                    self.start(self.finished)),
            ],
            "exit_code": 0})

    def test_a_backup_directory_that_cannot_be_listed(self):
        for args, text in (
                (["--runs=brak"], "Błąd: nie można odczytać katalogu kopii "
                                  "brak: "),
                (["--runs=kopie", "--undo=x"],
                 "Błąd: --runs i --verify działają same (co najwyżej z "
                 "--json).\r\n"),
                (["--runs=kopie", "biuro"],
                 "Błąd: --runs i --verify działają same (co najwyżej z "
                 "--json).\r\n"),
                (["--runs="], "Błąd: po --runs brak katalogu kopii.\r\n")):
            with self.subTest(args=args):
                rc, out = self.repair(*args)
                self.assertEqual(rc, FAILED)
                self.assertTrue(out.startswith(cp852(text)), out)
        rc, out = self.repair("--runs=brak", "--json")
        self.assertEqual(rc, FAILED)
        doc = json.loads(out)
        self.assertEqual((doc["runs"], doc["error"]["what"],
                          doc["error"]["path"], doc["exit_code"]),
                         ([], "backup", "brak", FAILED))
        # A directory that is not there, and a file in its place, each in
        # its own words.
        with open(self.path("plik"), "wb") as f:
            f.write(b"kopie")
        for given, text, reason in (
                ("brak", "Błąd: nie można odczytać katalogu kopii brak: nie "
                         "ma takiego katalogu.\r\n", "not_found"),
                ("plik", "Błąd: katalog kopii plik nie jest katalogiem.\r\n",
                 "not_a_directory")):
            with self.subTest(given=given):
                rc, out = self.repair("--runs=" + given)
                self.assertEqual((rc, out), (FAILED, cp852(text)))
                rc, out = self.repair("--runs=" + given, "--json")
                self.assertEqual(json.loads(out)["error"]["reason"], reason)


class ManyRuns(RepairCase):
    def test_more_runs_than_one_listing_takes_come_in_order(self):
        kopie = self.path("kopie")
        os.mkdir(kopie)
        names = ["2021%02d%02d-%02d%02d%02d" % (1 + i % 12, 1 + i % 28,
                                               i % 24, i % 60, i // 60)
                 for i in range(700)]
        self.assertEqual(len(set(names)), 700)
        shuffled = list(names)
        random.Random(7).shuffle(shuffled)
        for name in shuffled:
            os.mkdir(os.path.join(kopie, name))
            with open(os.path.join(kopie, name, "journal.jsonl"), "wb") as f:
                f.write(b'{"step":"started","files":0,"trees":[]}\n')
        rc, out = self.repair("--runs=kopie", "--json")
        self.assertEqual(rc, DONE)
        listed = [r["directory"] for r in json.loads(out)["runs"]]
        self.assertEqual(listed, ["kopie" + SEP + n for n in sorted(names)])

    def test_the_tenth_run_of_a_second_comes_after_the_ninth(self):
        kopie = self.path("kopie")
        os.mkdir(kopie)
        names = ["20210304-050607", "20210304-050607-2", "20210304-050607-9",
                 "20210304-050607-10", "20210304-050607-11",
                 "20210304-050608"]
        for name in reversed(names):
            os.mkdir(os.path.join(kopie, name))
            with open(os.path.join(kopie, name, "journal.jsonl"), "wb") as f:
                f.write(b'{"step":"started","files":0,"trees":[]}\n')
        rc, out = self.repair("--runs=kopie", "--json")
        self.assertEqual(rc, DONE)
        listed = [r["directory"] for r in json.loads(out)["runs"]]
        self.assertEqual(listed, ["kopie" + SEP + n for n in names])
        self.assertEqual([r["started"] for r in json.loads(out)["runs"]],
                         ["2021-03-04 05:06:07"] * 5 + ["2021-03-04 05:06:08"])


@POSIX_ONLY
class Verify(RepairCase):
    """The copies of a run read back: all whole, then one changed by a
    byte, one gone, one named out of the run's directory and one a link,
    or a folder of them a link, while the office and the journal stay as they are."""

    def setUp(self):
        super().setUp()
        self.put_office(KOWALSKI)
        rc, _ = self.repair("--backup=kopie", "--yes", "biuro")
        self.assertEqual(rc, DONE)
        (self.run_name,) = self.run_directories()
        self.run_dir = "kopie/" + self.run_name
        self.journal = self.run_dir + "/journal.jsonl"
        self.six = self.path("biuro/kowalski/2008K880.6")
        self.eleven = self.path("biuro/kowalski/2009K880.11")

    def copy(self, name):
        return "%s/biuro/kowalski/%s" % (self.run_dir, name)

    def test_whole_copies(self):
        before = harness.tree_state(self.dir)
        rc, out = self.repair("--verify=" + self.journal)
        self.assertEqual(out, cp852(
            "Cała kopia pliku %s\r\nCała kopia pliku %s\r\n\r\n"
            "Kopii całych:                       2\r\n"
            "Kopii uszkodzonych:                 0\r\n"
            % (self.six, self.eleven)))
        self.assertEqual(rc, DONE)
        rc, out = self.repair("--verify=" + self.journal, "--json")
        self.assertEqual(rc, DONE)
        self.assertEqual(json.loads(out), {
            "results": [
                {"path": self.six, "backup": self.copy("2008K880.6"),
                 "result": "whole"},
                {"path": self.eleven, "backup": self.copy("2009K880.11"),
                 "result": "whole"}],
            "whole": 2, "damaged": 0, "damaged_lines": 0, "exit_code": 0})
        self.assertEqual(harness.tree_state(self.dir), before)

    def test_damaged_copies(self):
        six_copy = self.path(self.copy("2008K880.6"))
        with open(six_copy, "r+b") as f:
            f.seek(123)
            byte = f.read(1)
            f.seek(123)
            f.write(bytes([byte[0] ^ 1]))
        os.unlink(self.path(self.copy("2009K880.11")))
        # Two more lines: a copy named outside the run's directory, and one
        # that is a link; both lead to a file with the digest they name.
        data = KOWALSKI[b"biuro/kowalski/2008K880.6"]
        with open(self.path("kopie/obca"), "wb") as f:
            f.write(data)
        os.symlink(os.path.abspath(self.path("kopie/obca")),
                   self.path(self.run_dir + "/link"))
        with open(self.path(self.journal), "ab") as f:
            for backup in ("../obca", "link"):
                f.write(json.dumps({
                    "step": "backed_up", "path": "/x/" + backup,
                    "backup": backup, "size": len(data),
                    "sha256": sha(data)}).encode() + b"\n")
            # A line with no digest is a damaged line, not a copy.
            f.write(b'{"step":"backed_up","path":"/x/y","backup":"y"}\n')
        before = harness.tree_state(self.dir)
        rc, out = self.repair("--verify=" + self.journal)
        self.assertEqual(out, cp852(
            "Uszkodzona kopia pliku %s (kopia %s): różni się od zapisanej "
            "w dzienniku.\r\n"
            "Uszkodzona kopia pliku %s (kopia %s): kopii nie ma.\r\n"
            "Uszkodzona kopia pliku /x/../obca (kopia %s/../obca): nazwa "
            "kopii wychodzi poza katalog naprawy.\r\n"
            "Uszkodzona kopia pliku /x/link (kopia %s/link): w miejscu "
            "kopii jest dowiązanie.\r\n"
            "\r\nKopii całych:                       0\r\n"
            "Kopii uszkodzonych:                 4\r\n"
            "Wierszy dziennika uszkodzonych (pominięte): 1\r\n"
            % (self.six, self.copy("2008K880.6"), self.eleven,
               self.copy("2009K880.11"), self.run_dir, self.run_dir)))
        self.assertEqual(rc, REFUSED)
        rc, out = self.repair("--verify=" + self.journal, "--json")
        self.assertEqual(rc, REFUSED)
        doc = json.loads(out)
        self.assertEqual(
            [(r["path"], r["result"]) for r in doc["results"]],
            [(self.six, "differs"), (self.eleven, "missing"),
             ("/x/../obca", "bad_name"), ("/x/link", "link")])
        self.assertEqual((doc["whole"], doc["damaged"], doc["damaged_lines"],
                          doc["exit_code"]), (0, 4, 1, REFUSED))
        self.assertEqual(harness.tree_state(self.dir), before)

    def test_a_directory_of_the_copies_swapped_for_a_link(self):
        # The copies' folder of a client moved away and a link put in its
        # place, to a folder elsewhere holding copies with the very bytes
        # the journal names: what lies there is no copy of this run's.
        folder = self.path(self.run_dir + "/biuro/kowalski")
        elsewhere = self.path("kopie/gdzie indziej")
        os.rename(folder, elsewhere)
        os.symlink(elsewhere, folder)
        before = harness.tree_state(self.dir)
        rc, out = self.repair("--verify=" + self.journal)
        self.assertEqual(out, cp852(
            "Uszkodzona kopia pliku %s (kopia %s): w miejscu kopii jest "
            "dowiązanie.\r\n"
            "Uszkodzona kopia pliku %s (kopia %s): w miejscu kopii jest "
            "dowiązanie.\r\n"
            "\r\nKopii całych:                       0\r\n"
            "Kopii uszkodzonych:                 2\r\n"
            % (self.six, self.copy("2008K880.6"), self.eleven,
               self.copy("2009K880.11"))))
        self.assertEqual(rc, REFUSED)
        self.assertEqual(harness.tree_state(self.dir), before)

    def test_a_journal_that_cannot_be_read(self):
        for args, rc_expected, start in (
                (["--verify=kopie/brak/journal.jsonl"], FAILED,
                 "Błąd: nie można otworzyć katalogu naprawy kopie/brak: "),
                (["--verify=" + self.run_dir + "/brak.jsonl"], FAILED,
                 "Błąd: nie można odczytać dziennika %s/brak.jsonl: "
                 % self.run_dir),
                (["--verify=" + self.copy("2008K880.6")], REFUSED,
                 "\r\nKopii całych:                       0\r\n"
                 "Kopii uszkodzonych:                 0\r\n"
                 "Wierszy dziennika uszkodzonych (pominięte): ")):
            with self.subTest(args=args):
                rc, out = self.repair(*args)
                self.assertTrue(out.startswith(cp852(start)), out)
                self.assertEqual(rc, rc_expected)


@unittest.skipUnless(harness.WINDOWS, "the Windows build only")
class WindowsRuns(RepairCase):
    """kprnapraw.exe under Wine: a run listed, and its copies read back,
    whole and then one changed, in the system's paths."""

    def test_runs_and_verify(self):
        import console_pty
        from test_windows import windows_path
        env = console_pty.polish_locale_env()
        self.put_office(KOWALSKI)
        rc, _ = self.repair("--backup=kopie", "--yes", "biuro", env=env)
        self.assertEqual(rc, DONE)
        (name,) = self.run_directories()
        journal = "kopie\\%s\\journal.jsonl" % name
        start = "%s-%s-%s %s:%s:%s" % (name[0:4], name[4:6], name[6:8],
                                       name[9:11], name[11:13], name[13:15])
        rc, out = self.repair("--runs=kopie", env=env)
        self.assertEqual(out, cp852(
            "Naprawa %s, początek %s: zakończona\r\n"
            "  Katalog: %s\r\n"
            "  Plików w planie: 2, naprawionych: 2, pominiętych: 0, "
            "przywróconych: 0\r\n"
            "  Dziennik: %s\r\n\r\n"
            "Napraw w katalogu kopii: 1\r\n"
            % (name, start, windows_path(self.path("biuro")), journal)))
        self.assertEqual(rc, DONE)
        six = windows_path(self.path("biuro/kowalski/2008K880.6"))
        eleven = windows_path(self.path("biuro/kowalski/2009K880.11"))
        copy = self.path("kopie/%s/biuro/kowalski/2009K880.11" % name)
        with open(copy, "r+b") as f:
            f.seek(7)
            byte = f.read(1)
            f.seek(7)
            f.write(bytes([byte[0] ^ 0x80]))
        before = harness.tree_state(self.dir)
        rc, out = self.repair("--verify=" + journal, env=env)
        self.assertEqual(out, cp852(
            "Cała kopia pliku %s\r\n"
            "Uszkodzona kopia pliku %s (kopia kopie\\%s\\biuro\\kowalski"
            "\\2009K880.11): różni się od zapisanej w dzienniku.\r\n"
            "\r\nKopii całych:                       1\r\n"
            "Kopii uszkodzonych:                 1\r\n" % (six, eleven, name)))
        self.assertEqual(rc, REFUSED)
        self.assertEqual(harness.tree_state(self.dir), before)


@POSIX_ONLY
class BigFile(RepairCase):
    def test_no_row_of_dots_in_the_journal(self):
        self.put_office({b"biuro/2009K880.5":
                         ledger(1, month=4, year=2009) * 100000})
        rc, _ = self.repair("--backup=kopie", "--yes", "biuro")
        self.assertEqual(rc, DONE)
        (run,) = self.run_directories()
        with open(self.path("kopie/%s/journal.jsonl" % run), "rb") as f:
            raw = f.read()
        self.assertNotIn(b"..", raw)
        (restamped,) = [l for l in read_journal(
            self.path("kopie/%s/journal.jsonl" % run))
            if l["step"] == "restamped"]
        self.assertEqual(bytes.fromhex(restamped["perstam_output_hex"]),
                         cp852("Konwertuję dane z 2009K880.5. Ilość "
                               "pozycji 100000\r\nKoniec.\r\n"))


if __name__ == "__main__":
    unittest.main()
