"""kprnapraw and kprdaty --scan on what an office holds besides its ledgers:
a file that may not be written (its rights, a read-only mount), a Ctrl+C in
the middle of a run, copies of a client's files in a folder of the
client's, and trees named twice over (biuro biuro/nowak).

A file that may not be written is found in the plan and passed over, and
the run goes on with the others; a Ctrl+C finishes the file under way and
stops with 130 and the undo command; a copy is marked in the rows and
counted in the totals; each file of overlapping trees is met once."""
import json
import os
import re
import shutil
import subprocess
import unittest

import harness
from harness import cp852, ledger
from test_repair import (C, DONE, FAILED, REFUSED, REPAIR, POSIX_ONLY, SEP,
                         RepairCase, read_journal)
from test_scan import HEADER, row

PREVIEW = os.environ.get("PREVIEW_EXE", "")
# Under Wine: the helper that brings a control event to the program.
CTRLHELPER = os.environ.get("PERSTAM_CTRLHELPER", "")
IS_ROOT = hasattr(os, "geteuid") and os.geteuid() == 0
NOBODY = 65534
INTERRUPTED = 130

# On Windows the file's own attribute is named first: there it is the
# commonest cause.
READ_ONLY = (": plik jest tylko do odczytu ("
             + ("atrybut Tylko do odczytu, " if harness.WINDOWS else "")
             + "prawa pliku albo system plików), PERSTAM go nie zapisze.\r\n")


def give_to_nobody(top):
    """The whole tree `top` made nobody's, as the office's own account."""
    for root, dirs, files in os.walk(top):
        for name in dirs + files:
            os.lchown(os.path.join(root, name), NOBODY, NOBODY)
    os.chown(top, NOBODY, NOBODY)


@POSIX_ONLY
class OneBadFile(RepairCase):
    """A file perstam could not write stops nothing."""

    FILES = {b"biuro/a/2008K880.6": ledger(2, month=7, seed=1),
             b"biuro/b/2008K880.6": ledger(3, month=7, seed=2),
             b"biuro/c/2008K880.6": ledger(2, month=5, seed=3)}
    SHUT = b"biuro/b/2008K880.6"

    def repair_as_owner(self, *args, shut=None):
        """kprnapraw run as the account that owns the office: as root (who
        may write any file) as nobody, the whole directory made nobody's
        but the folder `shut`, where that account may make no name."""
        if not IS_ROOT:
            if shut:
                os.chmod(shut, 0o555)
                self.addCleanup(os.chmod, shut, 0o755)
            return self.repair(*args)
        give_to_nobody(self.dir)
        if shut:
            os.chown(shut, 0, 0)
            os.chmod(shut, 0o755)
        p = subprocess.run([self.repair_exe] + list(args), cwd=self.dir,
                           env=dict(os.environ, **C), user=NOBODY,
                           group=NOBODY, extra_groups=[],
                           stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                           timeout=120)
        return p.returncode, p.stdout

    def test_a_read_only_file_is_passed_over_and_the_run_goes_on(self):
        self.put_office(self.FILES)
        expected = self.oracle(self.FILES)
        expected[self.SHUT] = self.FILES[self.SHUT]
        os.chmod(self.full(self.SHUT), 0o444)
        # A dry run, which gave up every right to write, sees it as the
        # run does.
        rc, out = self.repair_as_owner("--backup=kopie", "--dry-run",
                                       "biuro")
        self.assertIn(cp852("Pomijam biuro/b/2008K880.6" + READ_ONLY), out)
        self.assertIn(cp852("Plików do naprawy:                  2\r\n"
                            "Plików pominiętych:                 1\r\n"), out)
        rc, out = self.repair_as_owner("--backup=kopie", "--yes", "biuro")
        self.assertIn(cp852("Pomijam biuro/b/2008K880.6" + READ_ONLY), out)
        self.assertIn(cp852("Naprawiono biuro/a/2008K880.6\r\n"), out)
        self.assertIn(cp852("Naprawiono biuro/c/2008K880.6\r\n"), out)
        self.assertIn(cp852("Plików naprawionych:                2\r\n"
                            "Plików pominiętych:                 1\r\n"), out)
        self.assertEqual(rc, REFUSED, out)
        self.assertEqual(self.contents(self.FILES), expected)
        # Passed over in the plan: never planned, never copied, but in the
        # journal with its reason, and counted by --runs as by the run.
        run, = self.run_directories()
        journal = read_journal(os.path.join(self.path("kopie"), run,
                                            "journal.jsonl"))
        self.assertEqual([(line["step"], line.get("reason"))
                          for line in journal
                          if line.get("path") ==
                          self.full(self.SHUT).decode()],
                         [("passed_over", "read_only")])
        rc, out = self.repair_as_owner("--runs=kopie")
        self.assertEqual(rc, DONE, out)
        self.assertIn(cp852("  Plików w planie: 2, naprawionych: 2, "
                            "pominiętych: 1, przywróconych: 0\r\n"), out)

    def shut_office(self):
        """Ten clients' folders, and one the office's account may not make
        names in though it may write its three files."""
        files = {("biuro/k%02d/2008K880.6" % i).encode():
                 ledger(2, month=7, seed=10 + i) for i in range(10)}
        shut = {("biuro/zamkniety/2008K880.%d" % m).encode():
                ledger(2, month=m + 1, seed=40 + m) for m in (3, 4, 5)}
        self.put_office({**files, **shut})
        return files, shut

    def assert_nothing_of_perstam_left(self, *tops):
        for top in tops:
            for root, dirs, _ in os.walk(top):
                self.assertEqual([d for d in dirs
                                  if d.startswith(".kprnapraw-perstam-")],
                                 [], root)

    def test_a_folder_the_account_may_not_write(self):
        # perstam's own directory cannot be made beside the files of that
        # folder: it is made in the run's directory instead, on the same
        # file system, and the whole office is repaired.
        files, shut = self.shut_office()
        expected = self.oracle({**files, **shut})
        rc, out = self.repair_as_owner("--backup=kopie", "--yes", "biuro",
                                       shut=self.path("biuro/zamkniety"))
        for path in sorted(shut):
            self.assertIn(b"Naprawiono " + path + b"\r\n", out)
        self.assertIn(cp852("Plików naprawionych:                13\r\n"
                            "Plików pominiętych:                 0\r\n"), out)
        self.assertEqual(rc, DONE, out)
        self.assertEqual(self.contents({**files, **shut}), expected)
        # Nothing of a run stopped half-way: no directory of perstam's left,
        # beside the files nor in the run's directory.
        self.assert_nothing_of_perstam_left(self.path("biuro"),
                                            self.path("kopie"))

    def test_a_folder_the_account_may_not_write_and_a_backup_elsewhere(self):
        # With the backup on another file system no second name of a file
        # of that folder can be made anywhere: its files are passed over in
        # the plan with the reason, and the rest of the office is repaired.
        if not IS_ROOT:
            self.skipTest("mounting a file system takes root")
        files, shut = self.shut_office()
        expected = self.oracle(files)
        mount = self.path("inny")
        os.mkdir(mount)
        made = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m",
                               "tmpfs", mount], stderr=subprocess.PIPE)
        if made.returncode != 0:
            self.skipTest("tmpfs cannot be mounted here: %r" % made.stderr)
        self.addCleanup(subprocess.run, ["umount", "-l", mount])
        rc, out = self.repair_as_owner("--backup=inny/kopie", "--yes",
                                       "biuro",
                                       shut=self.path("biuro/zamkniety"))
        for path in sorted(shut):
            self.assertIn(cp852(
                "Pomijam %s: w katalogu pliku nie można zakładać katalogów, "
                "a PERSTAM pracuje we własnym katalogu obok pliku; plik "
                "zostaje bez zmian.\r\n" % path.decode()), out)
        self.assertIn(cp852("Plików naprawionych:                10\r\n"
                            "Plików pominiętych:                 3\r\n"), out)
        self.assertEqual(rc, REFUSED, out)
        self.assertEqual(self.contents(files), expected)
        self.assertEqual(self.contents(shut), shut)
        self.assert_nothing_of_perstam_left(self.path("biuro"), mount)
        kopie = os.path.join(mount, "kopie")
        run, = [n for n in os.listdir(kopie) if n != "kprnapraw.lock"]
        journal = read_journal(os.path.join(kopie, run, "journal.jsonl"))
        self.assertEqual(sorted(line["path"] for line in journal
                                if line["step"] == "passed_over"
                                and line["reason"] == "folder_not_writable"),
                         sorted(self.full(p).decode() for p in shut))

    def test_a_path_near_the_systems_limit(self):
        # A ledger 4,080 bytes deep and a backup directory of 200
        # characters: its copy could have no path, so the plan passes it
        # over in words, never with the system's number, and the rest of
        # the office is repaired.
        files = {b"biuro/a/2008K880.6": ledger(2, month=7, seed=1),
                 b"biuro/b/2008K880.6": ledger(3, month=7, seed=2)}
        deep = b"biuro/dlugi"
        while len(self.bdir) + len(deep) + 201 + 11 <= 4080:
            deep += b"/" + b"d" * 200
        pad = 4080 - (len(self.bdir) + 1 + len(deep) + 1 + 11)
        deep += b"/" + b"e" * pad + b"/2008K880.6"
        self.assertEqual(len(self.full(deep)), 4080)
        long_file = {deep: ledger(2, month=7, seed=3)}
        self.put_office({**files, **long_file})
        expected = self.oracle(files)
        backup = "kopie" + "k" * 195
        rc, out = self.repair("--backup=" + backup, "--yes", "biuro")
        self.assertIn(b"Pomijam " + deep + cp852(
            ": ścieżka kopii w katalogu kopii byłaby za długa; plik zostaje "
            "bez zmian.\r\n"), out)
        self.assertNotIn(cp852("błąd systemu nr"), out)
        self.assertIn(cp852("Plików naprawionych:                2\r\n"
                            "Plików pominiętych:                 1\r\n"), out)
        self.assertEqual(rc, REFUSED, out)
        self.assertEqual(self.contents(files), expected)
        self.assertEqual(self.contents(long_file), long_file)
        runs = [n for n in os.listdir(self.path(backup))
                if n != "kprnapraw.lock"]
        self.assertEqual(len(runs), 1, runs)
        journal = read_journal(os.path.join(self.path(backup), runs[0],
                                            "journal.jsonl"))
        self.assertEqual([line["reason"] for line in journal
                          if line["step"] == "passed_over"],
                         ["backup_path_too_long"])

    def small_tmpfs(self, name):
        """A tmpfs of 4 MB mounted at `name` in the case's directory,
        unmounted with the case; the case skips where none can be."""
        if not IS_ROOT:
            self.skipTest("mounting a file system takes root")
        mount = self.path(name)
        os.mkdir(mount)
        made = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m",
                               "tmpfs", mount], stderr=subprocess.PIPE)
        if made.returncode != 0:
            self.skipTest("tmpfs cannot be mounted here: %r" % made.stderr)
        self.addCleanup(subprocess.run, ["umount", "-l", mount])
        return mount

    def test_a_read_only_mount(self):
        mount = self.small_tmpfs("ro")
        files = {b"ro/biuro/a/2008K880.6": ledger(2, month=7, seed=4),
                 b"ro/biuro/b/2008K880.7": ledger(1, month=6, seed=5)}
        self.put_office(files)
        subprocess.run(["mount", "-o", "remount,ro", mount], check=True)
        rc, out = self.repair("--backup=kopie", "--yes", "ro/biuro")
        for path in files:
            self.assertIn(cp852("Pomijam " + path.decode() + READ_ONLY), out)
        # Every file to repair was passed over: there was something to do,
        # and the last words say so, not that there was nothing.
        self.assertTrue(out.endswith(cp852(
            "Plików pominiętych:                 2\r\n"
            "Błędów:                             0\r\n\r\n"
            "Wynik: nic nie naprawiono, każdy plik do naprawy pominięto.\r\n"
            "Pominięte pliki opisano wyżej: trzeba do nich zajrzeć.\r\n")),
            out)
        self.assertNotIn(cp852("nic do naprawy."), out)
        self.assertEqual(rc, REFUSED, out)
        self.assertEqual(self.contents(files), files)

    def test_a_backup_directory_on_a_read_only_mount(self):
        # The backup directory is there, on a file system that takes no
        # writes: the run's directory cannot be made in it, and the words
        # say why (its lock lies in the running user's lock place).
        mount = self.small_tmpfs("ro")
        os.chmod(mount, 0o755)
        os.mkdir(os.path.join(mount, "kopie"), 0o700)
        files = {b"biuro/a/2008K880.6": ledger(2, month=7, seed=4)}
        self.put_office(files)
        subprocess.run(["mount", "-o", "remount,ro", mount], check=True)
        rc, out = self.repair("--backup=ro/kopie", "--yes", "biuro")
        self.assertRegex(out, re.escape(cp852(
            "\r\n\r\nBłąd: nie można utworzyć katalogu %s/"
            % os.path.join(mount, "kopie"))) + rb"\d{8}-\d{6}"
            + re.escape(cp852(": system plików tylko do odczytu.\r\n"))
            + b"$")
        self.assertEqual(rc, FAILED, out)
        rc, out = self.repair("--backup=ro/kopie", "--yes", "--json",
                              "biuro")
        self.assertEqual(json.loads(out)["error"]["reason"], "read_only")
        self.assertEqual(self.contents(files), files)


@unittest.skipUnless(harness.WINDOWS, "the Windows build under Wine")
class ReadOnlyOnWindows(RepairCase):
    """A file the system will not open to write is passed over with words
    that name the read-only attribute, its commonest cause on Windows.
    Wine run as root writes a file whatever its attribute, so the file
    here is one nobody may write, root neither (immutable): the system
    gives the program the same refusal (access denied) as for the
    attribute."""

    FILES = {b"biuro/a/2008K880.6": ledger(2, month=7, seed=1),
             b"biuro/b/2008K880.6": ledger(3, month=7, seed=2)}
    SHUT = b"biuro/b/2008K880.6"

    def test_refused_with_the_attribute_named(self):
        self.put_office(self.FILES)
        shut = self.full(self.SHUT)
        made = subprocess.run(["chattr", "+i", shut], stderr=subprocess.PIPE)
        if made.returncode != 0:
            self.skipTest("no immutable files here: %r" % made.stderr)
        self.addCleanup(subprocess.run, ["chattr", "-i", shut])
        rc, out = self.repair("--backup=kopie", "--yes", "biuro")
        self.assertIn(cp852("Pomijam biuro\\b\\2008K880.6" + READ_ONLY), out)
        self.assertIn(cp852("Naprawiono biuro\\a\\2008K880.6\r\n"), out)
        self.assertEqual(rc, REFUSED, out)
        self.assertEqual(self.contents(self.FILES)[self.SHUT],
                         self.FILES[self.SHUT])


@unittest.skipUnless(harness.WINDOWS, "the Windows build under Wine")
class LongFolderOnWindows(RepairCase):
    """A ledger in a folder whose path is longer than a program's current
    directory may be: perstam cannot be started there, so the plan passes
    it over in words, and the rest of the office is repaired."""

    def test_a_folder_too_long_to_start_perstam_in(self):
        files = {b"biuro/a/2008K880.6": ledger(2, month=7, seed=1),
                 b"biuro/b/2008K880.6": ledger(3, month=7, seed=2)}
        deep = b"biuro/" + b"/".join([b"d" * 100] * 3) + b"/2008K880.6"
        long_file = {deep: ledger(2, month=7, seed=3)}
        self.put_office({**files, **long_file})
        expected = self.oracle(files)
        rc, out = self.repair("--backup=kopie", "--yes", "biuro")
        self.assertIn(cp852(
            "Pomijam " + deep.decode().replace("/", "\\") + ": ścieżka "
            "katalogu pliku jest za długa (ponad 258 znaków), by Windows "
            "uruchomił w nim PERSTAM; plik zostaje bez zmian.\r\n"), out)
        self.assertIn(cp852("Naprawiono biuro\\a\\2008K880.6\r\n"
                            "Naprawiono biuro\\b\\2008K880.6\r\n"), out)
        self.assertIn(cp852("Plików naprawionych:                2\r\n"
                            "Plików pominiętych:                 1\r\n"), out)
        self.assertEqual(rc, REFUSED, out)
        self.assertEqual(self.contents(files), expected)
        self.assertEqual(self.contents(long_file), long_file)


class CtrlC(RepairCase):
    """Ctrl+C at the terminal in the middle of a run, twice: on Linux the
    terminal's signal; on Windows the console's event, which starts the
    program's handler on a thread of its own. Under Wine a helper takes
    the key and brings the event so: Wine's own way, a signal whose
    handler starts that thread, now and then hangs the program for good
    when it lands inside the C library's allocator."""

    def test_the_file_under_way_is_finished_and_the_run_stops(self):
        import console_pty
        files = {("biuro/k%03d/2008K880.6" % i).encode():
                 ledger(40, month=7, seed=i) for i in range(400)}
        self.put_office(files)
        expected = self.oracle(dict(list(files.items())[:1]))
        first = next(iter(files))
        args = ["--backup=kopie", "--yes", "biuro"]
        env = {"LC_ALL": "C.UTF-8"}
        if harness.WINDOWS:
            from test_windows import windows_path
            program, key = CTRLHELPER, b"c"
            env.update(WINHELPER_PROGRAM=windows_path(self.repair_exe),
                       WINHELPER_CMDLINE=" ".join(["kprnapraw.exe"] + args))
            args = ["ctrl-c-on-key"]
        else:
            program, key = self.repair_exe, b"\x03"
        with console_pty.Terminal(program, args, self.dir, env=env) as term:
            # The third file done: the run is under way, whatever the
            # machine's speed (a progress line may come and go unseen).
            term.wait_for(r"^Naprawiono biuro[/\\]k002[/\\]2008K880\.6",
                          "a file done")
            term.type(key)
            term.type(key)  # a second changes nothing
            code = term.finish()
        lines = unwrapped(term.screen.lines())
        self.assertEqual(code, INTERRUPTED, "\n".join(lines))
        run, = self.run_directories()
        journal_path = os.path.join(self.path("kopie"), run, "journal.jsonl")
        shown = ("Z:" + journal_path.replace("/", "\\") if harness.WINDOWS
                 else journal_path)
        self.assertEqual(lines[-2:], [
            "Naprawę przerwano na żądanie (Ctrl+C); pozostałych plików nie "
            "ruszano.",
            "Cofnięcie naprawy: kprnapraw --undo=" + shown])
        journal = read_journal(journal_path)
        self.assertEqual(journal[-1], {"step": "interrupted"})
        # Each journal path ends in the client's folder and the file's name.
        checked = {tuple(line["path"].replace("\\", "/").split("/")[-2:])
                   for line in journal if line.get("step") == "checked"}
        # Each file repaired whole, and in the journal, or as it was; the
        # run stopped before the end.
        self.assertGreaterEqual(len(checked), 3)
        self.assertLess(len(checked), len(files))
        self.assertIn("Plików naprawionych:                %d" % len(checked),
                      lines)
        now = self.contents(files)
        for relative, data in files.items():
            key = tuple(relative.decode().split("/")[-2:])
            if key in checked:
                self.assertNotEqual(now[relative], data, relative)
            else:
                self.assertEqual(now[relative], data, relative)
        self.assertEqual(now[first], expected[first])
        # The undo puts every file back.
        rc, out = self.repair("--undo=" + journal_path)
        self.assertEqual(rc, DONE, out)
        self.assertEqual(self.contents(files), files)


def unwrapped(lines):
    """The screen's lines with a console's wrapping undone: Wine's console
    breaks a line at its last column."""
    out = []
    joining = False
    for line in lines:
        if joining:
            out[-1] += line
        else:
            out.append(line)
        joining = len(line) == console_columns()
    return out


def console_columns():
    import console_pty
    return console_pty.COLUMNS if harness.WINDOWS else -1


# The office with a client's copy folder, on both builds: path, period,
# entries, dates to change.
COPIES = {
    b"biuro/klient/2019K880.6": ledger(2, month=7, year=2019, seed=1),
    b"biuro/klient/2019K880.7": ledger(1, month=7, year=2019, seed=2),
    b"biuro/klient/kopia_2019-10-01/2019K880.6": ledger(2, month=7,
                                                         year=2019, seed=3),
    b"biuro/klient/kopia_2019-10-01/2019K880.7": ledger(1, month=7,
                                                         year=2019, seed=4),
    b"biuro/nowak/2019K880.6": ledger(3, month=7, year=2019, seed=5),
}
MARK = "  ^ kopia pliku z katalogu wyżej?\r\n"
# A pattern as the user's shell hands it on whole: cmd keeps the quotes a
# POSIX shell takes away.
EXAMPLE = "--exclude=kopia*" if harness.WINDOWS else "--exclude='kopia*'"
COPIES_NOTE = ("Uwaga: pliki oznaczone ^ mają tę samą nazwę, co plik w "
               "katalogu wyżej:\r\nto zwykle ręczne kopie. Taki katalog "
               "pomija opcja --exclude=NAZWA\r\n(np. %s).\r\n" % EXAMPLE)
QUOTED = ("Uwaga: wzorzec %s zaczyna się i kończy cudzysłowem, więc pomija"
          "\r\ntylko nazwy ujęte w cudzysłów"
          + (" (cmd go nie usuwa). Podaj np. --exclude=kopia*.\r\n"
             if harness.WINDOWS else ". Podaj np. --exclude='kopia*'.\r\n"))


class CopiesAndOverlaps(RepairCase):
    """A copy folder inside a client's, and a tree named inside another."""

    def setUp(self):
        super().setUp()
        self.put_office(COPIES)

    def scan(self, *args):
        return harness.run(("--scan",) + args, self.dir, env=C, exe=PREVIEW)

    def test_the_scan_marks_and_counts_copies_and_meets_each_file_once(self):
        rows = (row("biuro/klient/2019K880.6", "06.2019", 2, 8, 0, 0)
                + row("biuro/klient/2019K880.7", "07.2019", 1, 0, 0, 0)
                + row("biuro/klient/kopia_2019-10-01/2019K880.6", "06.2019",
                      2, 8, 0, 0) + MARK
                + row("biuro/klient/kopia_2019-10-01/2019K880.7", "07.2019",
                      1, 0, 0, 0) + MARK
                + row("biuro/nowak/2019K880.6", "06.2019", 3, 12, 0, 0))
        totals = ("\r\nPlików:                             5\r\n"
                  "Pozycji:                            9\r\n"
                  "Dat do zmiany (*):                  28\r\n"
                  "Dni, których miesiąc nie ma (!):    0\r\n"
                  "Bajtów za ostatnią pełną pozycją:   0\r\n"
                  "Plików do zmiany:                   3\r\n"
                  "Kopii pliku z katalogu wyżej (^):   2\r\n"
                  "Błędów:                             0\r\n\r\n"
                  "Wynik: PERSTAM zmieni daty w plikach z liczbą w kolumnie "
                  "\"Do zmiany\".\r\n" + COPIES_NOTE)
        for trees in (["biuro"], ["biuro", "biuro/nowak"],
                      ["biuro/klient", "biuro", "biuro/klient/"]):
            with self.subTest(trees=trees):
                rc, out = self.scan(*[t.replace("/", SEP) for t in trees])
                self.assertEqual(out, cp852(HEADER + rows + totals))
                self.assertEqual(rc, 1)
        rc, out = self.scan("--json", "biuro", "biuro/nowak")
        doc = json.loads(out)
        self.assertEqual([r.get("copy_above", False) for r in doc["rows"]],
                         [False, False, True, True, False])
        self.assertEqual(doc["totals"]["files_copy_above"], 2)
        self.assertEqual(doc["totals"]["files"], 5)

    def test_the_plan_marks_copies_and_plans_each_file_once(self):
        rc, out = self.repair("--backup=kopie", "--dry-run", "biuro",
                              "biuro/nowak".replace("/", SEP))
        self.assertEqual(out, cp852(
            HEADER
            + row("biuro/klient/2019K880.6", "06.2019", 2, 8, 0, 0)
            + row("biuro/klient/kopia_2019-10-01/2019K880.6", "06.2019",
                  2, 8, 0, 0) + MARK
            + row("biuro/nowak/2019K880.6", "06.2019", 3, 12, 0, 0)
            + "\r\nPlików:                             5\r\n"
            "Dat do zmiany (*):                  28\r\n"
            "Dni, których miesiąc nie ma (!):    0\r\n"
            "Plików do naprawy:                  3\r\n"
            "Plików pominiętych:                 0\r\n"
            "Kopii pliku z katalogu wyżej (^):   1\r\n"
            "Błędów:                             0\r\n\r\n"
            + COPIES_NOTE + "Próba (--dry-run): nic nie zmieniono.\r\n"))
        self.assertEqual(rc, REFUSED)
        # Passed over as the note says, none is marked.
        rc, out = self.repair("--backup=kopie", "--dry-run",
                              "--exclude=kopia*", "biuro")
        self.assertNotIn(b"^", out)
        self.assertIn(cp852("Plików do naprawy:                  2\r\n"), out)

    def test_a_pattern_in_quotes_is_warned_about_and_taken_as_it_is(self):
        # As cmd hands on --exclude='kopia*': the quotes are the pattern's
        # own, so it passes over nothing here. Both programs say so before
        # anything else, and go on with the pattern as given.
        warning = cp852(QUOTED % "'kopia*'")
        rc, out = self.scan("--exclude='kopia*'", "biuro")
        self.assertTrue(out.startswith(warning + cp852(HEADER)), out)
        self.assertEqual(out.count(cp852(MARK)), 2, out)
        self.assertEqual(rc, 1)
        rc, out = self.repair("--backup=kopie", "--dry-run",
                              "--exclude='kopia*'", "--exclude=x", "biuro")
        self.assertTrue(out.startswith(warning + cp852(HEADER)), out)
        self.assertIn(cp852(MARK), out)
        self.assertEqual(rc, REFUSED)
        # Quotes at one end only, or none, are no such slip; nor does a JSON
        # document get anything but itself.
        for pattern in ("kopia*", "'kopia*", "kopia*'", "k'opia*'"):
            with self.subTest(pattern=pattern):
                rc, out = self.scan("--exclude=" + pattern, "biuro")
                self.assertTrue(out.startswith(cp852(HEADER)), out)
        rc, out = self.scan("--json", "--exclude='kopia*'", "biuro")
        self.assertEqual(json.loads(out)["totals"]["files"], 5)
        rc, out = self.repair("--backup=kopie", "--dry-run", "--json",
                              "--exclude='kopia*'", "biuro")
        self.assertEqual(json.loads(out)["exit_code"], REFUSED)

    def test_the_help_gives_a_pattern_as_the_shell_hands_it_on(self):
        line = cp852("           do wzorca (np. %s); można podać wiele razy"
                     "\r\n" % EXAMPLE)
        for exe in (PREVIEW, REPAIR):
            with self.subTest(exe=exe):
                rc, out = harness.run(("--help",), self.dir, env=C, exe=exe)
                self.assertIn(line, out)
                self.assertEqual(rc, 0)

    def test_overlapping_trees_are_repaired_once(self):
        rc, out = self.repair("--backup=kopie", "--yes", "--json", "biuro",
                              "biuro/nowak".replace("/", SEP))
        doc = json.loads(out)
        self.assertEqual(doc["totals"]["files_to_repair"], 3)
        self.assertEqual(doc["totals"]["files"], 5)
        self.assertEqual(doc["totals"]["files_copy_above"], 1)
        self.assertEqual([r.get("copy_above", False) for r in doc["plan"]],
                         [False, True, False])
        self.assertEqual(doc["repaired"], 3)
        self.assertEqual(rc, DONE, out)
        run, = self.run_directories()
        copies = self.files_under(os.path.join(self.path("kopie"), run))
        self.assertEqual(len([c for c in copies
                              if not c.endswith(b"journal.jsonl")]), 3)


if __name__ == "__main__":
    unittest.main()
