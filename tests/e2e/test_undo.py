"""kprnapraw --undo, end to end on the Linux build: a journal it must not
trust (forged lines, a backup directory others can write, a run directory
swapped), what is no journal, a damaged or cut journal, the dry run, an
undo narrowed to one client, and an older run whose file a later run
changed again. Each starts from an honest repair of the office of
test_repair. The dry run, the narrowed undo, what is no journal, a cut
journal and the exit codes run on the Windows build too, on an office of
plain names."""
import hashlib
import json
import os
import re
import shutil
import subprocess
import unittest

import harness
from harness import cp852, ledger
from test_repair import (C, DONE, FAILED, ORIGINAL, POSIX_ONLY, REFUSED,
                         RepairCase, lock_file_of, read_journal)

IS_ROOT = hasattr(os, "geteuid") and os.geteuid() == 0
NOBODY = 65534


def sha(data):
    return hashlib.sha256(data).hexdigest()


@POSIX_ONLY
class Undo(RepairCase):
    def setUp(self):
        super().setUp()
        self.put_office()
        rc, out = self.repair("--backup=kopie", "--exclude=stare", "--yes",
                              "biuro")
        self.assertEqual(rc, REFUSED, out)  # the month 13
        self.repaired = self.contents()
        (name,) = self.run_directories()
        self.run_dir = os.path.join(self.path("kopie"), name)
        self.journal = os.path.join(self.run_dir, "journal.jsonl")
        with open(self.journal, "rb") as f:
            self.honest = f.read()
        # A file outside the office the attacker wants written over.
        self.victim = self.path("victim")
        with open(self.victim, "wb") as f:
            f.write(b"root's own\n")

    def undo(self, *args, journal=None):
        return self.repair("--undo=" + (journal or self.journal), *args)

    def forged_line(self, path, backup, data):
        return (json.dumps({"step": "backed_up", "path": path,
                            "backup": backup, "sha256": sha(data),
                            "size": len(data)}) + "\n").encode()

    def test_a_forged_journal_is_refused_before_anything(self):
        evil = b"attacker's bytes\n"
        with open(os.path.join(self.run_dir, "evil"), "wb") as f:
            f.write(evil)
        outside = self.forged_line(self.victim, "evil", evil)
        dotted = self.forged_line(
            self.path("biuro/../victim"), "evil", evil)
        climbing = self.forged_line(
            self.path("biuro/kowalski/2008K880.6"), "../../victim", evil)
        absolute = self.forged_line(
            self.path("biuro/kowalski/2008K880.6"), self.victim, evil)
        lines = self.honest.count(b"\n")
        path_text = "ścieżka spoza naprawianych katalogów."
        backup_text = "kopia spoza katalogu naprawy."
        cases = [
            ("a path outside the trees", outside, path_text),
            ("a path that climbs out by name", dotted, path_text),
            ("a backup above the run directory", climbing, backup_text),
            ("a backup by its full path", absolute, backup_text),
        ]
        for what, line, reason in cases:
            with self.subTest(what):
                with open(self.journal, "wb") as f:
                    f.write(self.honest + line)
                before = self.state_but_lock()
                rc, out = self.undo()
                self.assertEqual(out, cp852(
                    "Błąd: dziennik %s odrzucono: wiersz %d: %s\r\n"
                    "Nic nie zmieniono.\r\n"
                    % (self.journal, lines + 1, reason)))
                self.assertEqual(rc, FAILED)
                self.assertEqual(self.state_but_lock(), before)

    def test_a_backup_that_is_a_link_is_not_followed(self):
        # The backup of one file swapped for a link to a file that holds
        # what the journal says the backup holds.
        line = [l for l in read_journal(self.journal)
                if l["step"] == "backed_up"][0]
        backup = os.path.join(self.run_dir, line["backup"])
        planted = self.path("planted")
        shutil.copyfile(backup, planted)
        os.unlink(backup)
        os.symlink(planted, backup)
        rc, out = self.undo()
        self.assertIn(cp852("Pomijam %s: kopia jest dowiązaniem albo nie "
                            "jest zwykłym plikiem.\r\n" % line["path"]), out)
        self.assertEqual(rc, REFUSED)
        relative = os.path.relpath(line["path"], self.dir).encode()
        self.assertEqual(self.contents({relative: 0})[relative],
                         self.repaired[relative])

    def test_another_file_under_the_name_is_not_written_over(self):
        # The repaired file replaced by another with the very same bytes (a
        # new file, as a copy and a rename make it): the backup was taken of
        # the file the journal names, not of this one.
        line = [l for l in read_journal(self.journal)
                if l["step"] == "backed_up"][0]
        self.assertIn("identity", line)
        path = line["path"]
        with open(path, "rb") as f:
            repaired = f.read()
        with open(path + ".new", "wb") as f:
            f.write(repaired)
        os.replace(path + ".new", path)
        rc, out = self.undo()
        self.assertIn(cp852("Pomijam %s: pod tą nazwą jest teraz dowiązanie "
                            "albo inny plik niż w planie.\r\n" % path), out)
        self.assertEqual(rc, REFUSED)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), repaired)

    def test_a_journal_others_could_write_is_not_read(self):
        kopie = self.path("kopie")
        cases = [
            ("the backup directory writable by its group",
             kopie, lambda: os.chmod(kopie, 0o770), kopie,
             "mogą zmieniać grupa albo inni."),
            ("the journal writable by others",
             self.journal, lambda: os.chmod(self.journal, 0o606),
             self.journal, "mogą zmieniać grupa albo inni."),
        ]
        if IS_ROOT:
            cases.append(("the run directory another user's",
                          self.run_dir,
                          lambda: os.chown(self.run_dir, NOBODY, NOBODY),
                          self.run_dir,
                          "należy do innego użytkownika niż root i "
                          "uruchamiający."))
        for what, name, spoil, shown, reason in cases:
            with self.subTest(what):
                st = os.stat(name)
                spoil()
                try:
                    before = self.state_but_lock()
                    rc, out = self.undo()
                    self.assertEqual(out, cp852(
                        "Błąd: dziennik %s odrzucono: %s %s\r\n"
                        "Nic nie zmieniono.\r\n"
                        % (self.journal, shown, reason)))
                    self.assertEqual(rc, FAILED)
                    self.assertEqual(self.state_but_lock(), before)
                finally:
                    os.chmod(name, st.st_mode & 0o7777)
                    if IS_ROOT:
                        os.chown(name, st.st_uid, st.st_gid)

    @unittest.skipUnless(IS_ROOT, "another user's account needs root")
    def test_a_run_directory_swapped_by_another_user_is_refused(self):
        # Staff may write into the backup directory: one of them moves the
        # run directory away and puts in its place one of their own, with
        # the real lines and a forged one. The undo the repair printed
        # must not follow it.
        evil = b"attacker's bytes\n"
        kopie = self.path("kopie")
        os.chmod(self.dir, 0o755)
        os.chown(kopie, 0, NOBODY)
        os.chmod(kopie, 0o770)

        def swap():
            os.rename(self.run_dir, self.run_dir + ".old")
            os.mkdir(self.run_dir, 0o700)
            with open(os.path.join(self.run_dir, "evil"), "wb") as f:
                f.write(evil)
            with open(self.journal, "wb") as f:
                f.write(self.honest
                        + self.forged_line(self.victim, "evil", evil))
        pid = os.fork()
        if pid == 0:
            try:
                os.setgid(NOBODY)
                os.setgroups([])
                os.setuid(NOBODY)
                swap()
            finally:
                os._exit(0)
        os.waitpid(pid, 0)
        self.assertTrue(os.path.isdir(self.run_dir + ".old"))
        before = self.state_but_lock()
        rc, out = self.undo()
        self.assertEqual(rc, FAILED, out)
        self.assertIn(cp852("Nic nie zmieniono.\r\n"), out)
        self.assertEqual(self.state_but_lock(), before)
        with open(self.victim, "rb") as f:
            self.assertEqual(f.read(), b"root's own\n")

    @unittest.skipUnless(IS_ROOT, "another user's account needs root")
    def test_an_unprivileged_user_trusts_their_own_and_no_group(self):
        # As the data's own account: its own backup directory is trusted;
        # made writable by its group, it is not.
        exe = self.path("bin/" + os.path.basename(self.repair_exe))
        os.chmod(self.dir, 0o755)
        os.chmod(self.path("bin"), 0o755)
        for root, dirs, files in os.walk(self.dir):
            for name in dirs + files:
                os.lchown(os.path.join(root, name), NOBODY, NOBODY)

        def undo_as_nobody():
            p = subprocess.run([exe, "--undo=" + self.journal, "--dry-run"],
                               cwd=self.dir, env=dict(os.environ, **C),
                               user=NOBODY, group=NOBODY, extra_groups=[],
                               stdout=subprocess.PIPE,
                               stdin=subprocess.DEVNULL, timeout=60)
            return p.returncode, p.stdout
        rc, out = undo_as_nobody()
        self.assertEqual(rc, DONE, out)
        self.assertIn(cp852("Plików do przywrócenia:             6\r\n"), out)
        os.chmod(self.run_dir, 0o770)
        rc, out = undo_as_nobody()
        self.assertEqual(out, cp852(
            "Błąd: dziennik %s odrzucono: %s mogą zmieniać grupa albo inni."
            "\r\nNic nie zmieniono.\r\n" % (self.journal, self.run_dir)))
        self.assertEqual(rc, FAILED)

    def test_what_is_no_journal_ends_2_and_says_so(self):
        no_started = b"".join(self.honest.splitlines(True)[1:])
        with open(self.path("kopie/bez_started.jsonl"), "wb") as f:
            f.write(no_started)
        for what, path in [
                ("/etc/passwd", "/etc/passwd"),
                ("a ledger", self.path("biuro/kowalski/2008K880.6")),
                ("a journal without its started line",
                 self.path("kopie/bez_started.jsonl"))]:
            with self.subTest(what):
                before = self.state_but_lock()
                rc, out = self.undo(journal=path)
                self.assertEqual(out, cp852(
                    "Błąd: %s nie jest dziennikiem naprawy (brak wiersza "
                    "started).\r\nNic nie zmieniono.\r\n" % path))
                self.assertEqual(rc, FAILED)
                self.assertEqual(self.state_but_lock(), before)
        rc, out = self.undo("--json", journal="/etc/passwd")
        self.assertEqual(json.loads(out.decode()), {
            "error": {"what": "not_a_journal", "path": "/etc/passwd"},
            "exit_code": FAILED})
        self.assertEqual(rc, FAILED)

    def test_a_damaged_or_cut_journal_never_ends_0(self):
        lines = self.honest.splitlines(True)
        backed = [i for i, l in enumerate(lines) if b'"backed_up"' in l]
        # Cut in the middle of the third file's backup line: the first two
        # files are put back, the rest of the journal is gone.
        cut = b"".join(lines[:backed[2]]) + lines[backed[2]][:40]
        damaged = (b"".join(lines[:3]) + b"{not json\n"
                   + b"".join(lines[3:]))
        for what, text, restored in [("cut short", cut, 2),
                                     ("a damaged line", damaged, 6)]:
            with self.subTest(what):
                self.put_office(self.repaired)
                with open(self.journal, "wb") as f:
                    f.write(text)
                rc, out = self.undo()
                self.assertIn(cp852(
                    "Plików przywróconych:               %d\r\n"
                    "Plików pominiętych:                 0\r\n"
                    "Wierszy dziennika uszkodzonych (pominięte): 1\r\n"
                    "Dziennik ma uszkodzone wiersze: trzeba do niego "
                    "zajrzeć.\r\n" % restored), out)
                self.assertEqual(rc, REFUSED)

    def test_a_dry_run_touches_nothing(self):
        before = self.state_but_lock()
        rc, out = self.undo("--dry-run")
        self.assertEqual(rc, DONE, out)
        self.assertEqual(self.state_but_lock(), before)
        lines = out.split(b"\r\n")
        would = [l for l in lines if l.startswith(cp852("Do przywrócenia: "))]
        self.assertEqual(len(would), 6)
        self.assertTrue(out.endswith(cp852(
            "\r\nPlików do przywrócenia:             6\r\n"
            "Plików pominiętych:                 0\r\n"
            "Próba (--dry-run): nic nie zmieniono.\r\n")), out)
        # As JSON, and still nothing touched.
        rc, out = self.undo("--dry-run", "--json")
        doc = json.loads(out.decode("utf-8", "replace"))
        self.assertEqual(sorted(r["result"] for r in doc["results"]),
                         ["would_restore"] * 6)
        self.assertEqual((doc["dry_run"], doc["to_restore"],
                          doc["exit_code"]), (True, 6, DONE))
        self.assertEqual(self.state_but_lock(), before)

    def test_an_undo_narrowed_to_one_client(self):
        rc, out = self.undo("biuro/kowalski")
        self.assertEqual(rc, DONE, out)
        want = dict(self.repaired)
        for relative in want:
            if relative.startswith(b"biuro/kowalski/"):
                want[relative] = ORIGINAL[relative]
        self.assertEqual(self.contents(), want)
        self.assertTrue(out.endswith(cp852(
            "Plików przywróconych:               2\r\n"
            "Plików pominiętych:                 0\r\n")), out)
        # The rest later, by the same journal.
        rc, out = self.undo()
        self.assertEqual(rc, DONE, out)
        self.assertEqual(self.contents(), ORIGINAL)

    def test_an_undo_that_did_less_than_asked_says_so(self):
        # A mistyped client and a file outside the office match nothing
        # in the journal: each is named, and the undo ends 1, with the
        # client that does match put back all the same.
        rc, out = self.undo("biuro/kowalsky", "biuro/kowalski", "/etc/passwd")
        self.assertEqual(rc, REFUSED, out)
        for given in ("biuro/kowalsky", "/etc/passwd"):
            self.assertIn(cp852(
                "Ścieżka %s nie pasuje do żadnego pliku z dziennika: nic "
                "spod niej nie przywrócono.\r\n" % given), out)
        self.assertNotIn(cp852("Ścieżka biuro/kowalski "), out)
        self.assertIn(cp852("Plików przywróconych:               2\r\n"),
                      out)
        # The journal of a run that ended after its second file (killed
        # before it began the others): the undo says so. Files in flight
        # write their lines between each other's: the first two files'
        # lines are kept, with the plan, and no other's.
        self.put_office(self.repaired)
        lines = self.honest.splitlines(True)
        self.assertEqual(json.loads(lines[0])["files"], 6)
        parsed = [json.loads(l) for l in lines]
        first_two = [l["path"] for l in parsed
                     if l["step"] == "backed_up"][:2]
        with open(self.journal, "wb") as f:
            f.write(b"".join(
                l for l, p in zip(lines, parsed)
                if p["step"] in ("started", "planned") or
                p.get("path") in first_two))
        rc, out = self.undo("--json")
        doc = json.loads(out.decode("utf-8", "replace"))
        self.assertEqual(doc["run_stopped"], {"after": 2, "of": 6})
        rc, out = self.undo()
        self.assertIn(cp852(
            "Naprawa zatrzymała się po 2 z 6 plików w planie; pozostałych "
            "nie dotknęła.\r\n"), out)

    def test_an_undo_while_its_run_still_goes_says_the_run_is_busy(self):
        # Held as the run holds them while it goes: the backup directory's
        # lock file (in the running user's lock place, where the run left
        # its words) and the journal it writes, each under flock.
        import fcntl
        before = self.state_but_lock()
        with open(lock_file_of(self.path("kopie"), "kprnapraw.lock"),
                  "rb") as lock, open(self.journal, "rb") as journal:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            fcntl.flock(journal, fcntl.LOCK_EX | fcntl.LOCK_NB)
            rc, out = self.undo()
        self.assertEqual(rc, FAILED, out)
        self.assertRegex(out, re.escape(cp852(
            "Błąd: katalog kopii %s jest zajęty przez inne uruchomienie "
            "kprnapraw (proces " % self.path("kopie")))
            + rb"\d+ od \d{4}-\d\d-\d\d \d\d:\d\d:\d\d"
            + re.escape(cp852("). Spróbuj, gdy się skończy.\r\n")) + b"$")
        self.assertNotIn(b"I/O error 32", out)
        self.assertEqual(self.state_but_lock(), before)

    def test_each_undone_line_names_the_file_put_back(self):
        # The digest an undone line records is of the file as the undo
        # left it: the office's file as it was before the repair.
        rc, out = self.undo()
        self.assertEqual(rc, DONE, out)
        self.assertEqual(self.contents(), ORIGINAL)
        undone = [line for line in read_journal(self.journal)
                  if line["step"] == "undone"]
        put_back = {sha(data) for relative, data in ORIGINAL.items()
                    if self.repaired[relative] != data}
        self.assertEqual(len(undone), len(put_back), out)
        self.assertEqual({line["sha256"] for line in undone}, put_back)

    def test_an_older_run_whose_file_a_later_run_changed_again(self):
        # After the repair someone types new entries into a client's June
        # with July's dates again, and a second repair re-stamps it.
        relative = b"biuro/kowalski/2008K880.6"
        with open(self.full(relative), "wb") as f:
            f.write(ledger(4, month=7, seed=11))
        rc, out = self.repair("--backup=kopie", "--exclude=stare",
                              "--exclude=2008K880.13", "--yes", "biuro")
        self.assertEqual(rc, DONE, out)
        later = [d for d in self.run_directories()
                 if d != os.path.basename(self.run_dir)]
        later_journal = os.path.join(self.path("kopie"), later[0],
                                     "journal.jsonl")
        before = self.state_but_lock()
        rc, out = self.undo()
        self.assertEqual(out, cp852(
            "Błąd: plik %s zmieniła potem nowsza naprawa.\r\n"
            "Najpierw cofnij ją: kprnapraw --undo=%s\r\n"
            "Nic nie zmieniono.\r\n"
            % (self.full(relative).decode(), later_journal)))
        self.assertEqual(rc, FAILED)
        self.assertEqual(self.state_but_lock(), before)
        # Undone in that order, each run puts back its own.
        rc, out = self.undo(journal=later_journal)
        self.assertEqual(rc, DONE, out)
        rc, out = self.undo()
        self.assertIn(cp852("Pomijam %s: plik zmienił się po naprawie.\r\n"
                            % self.full(relative).decode()), out)
        self.assertEqual(rc, REFUSED)
        want = dict(ORIGINAL)
        want[relative] = ledger(4, month=7, seed=11)
        self.assertEqual(self.contents(), want)


class ExitCodes(RepairCase):
    def test_a_tree_that_is_not_there(self):
        rc, out = self.repair("--backup=kopie", "--yes", "nie_ma")
        self.assertTrue(out.endswith(cp852(
            "Wynik: nic do naprawy.\r\n"
            "Błędy opisano wyżej: trzeba do nich zajrzeć.\r\n")), out)
        self.assertNotIn(cp852("Pominięte pliki"), out)
        self.assertEqual(rc, FAILED)

    def test_a_usage_error_under_json_is_json(self):
        rc, out = self.repair("--json", "--backup=kopie", "--nie-ma",
                              "biuro")
        self.assertEqual(json.loads(out.decode()), {
            "error": {"what": "usage", "reason": "unknown_option",
                      "argument": "--nie-ma"},
            "exit_code": FAILED})
        self.assertEqual(rc, FAILED)

    def test_a_failure_before_the_run_is_named_in_json_by_a_word(self):
        """A script tells these apart by "what": a word of its own, never
        the text of the message."""
        self.put_office(PLAIN)
        bin_dir = os.path.realpath(self.path("bin"))
        perstam = os.path.join(bin_dir, os.path.basename(harness.EXE))
        for backup, hidden, error in [
                ("biuro/kopie", None,
                 {"what": "backup_in_tree", "path": "biuro/kopie"}),
                ("kopie", perstam,
                 {"what": "no_perstam", "path": shown(perstam)})]:
            with self.subTest(error["what"]):
                if hidden:
                    os.rename(hidden, hidden + ".off")
                    self.addCleanup(os.rename, hidden + ".off", hidden)
                rc, out = self.repair("--json", "--yes", "--backup=" + backup,
                                      "biuro")
                self.assertEqual(json.loads(out.decode()),
                                 {"error": error, "exit_code": FAILED})
                self.assertEqual(rc, FAILED)
                self.assertEqual(self.contents(PLAIN), PLAIN)


def shown(path):
    """A full path as the program shows it: under Wine on drive Z:."""
    return "Z:" + path.replace("/", "\\") if harness.WINDOWS else path


# A small office of plain names, so the same cases run on both builds.
PLAIN = {b"biuro/a/2008K880.6": ledger(2, month=7, seed=21),
         b"biuro/a/2008K880.7": ledger(3, month=6, seed=22),
         b"biuro/b/2008K880.6": ledger(1, month=5, seed=23)}


class OnBothBuilds(RepairCase):
    """The undo's dry run, an undo narrowed to one client, what is no
    journal and a journal cut short, on Linux and under Wine alike."""

    def setUp(self):
        super().setUp()
        self.put_office(PLAIN)
        rc, out = self.repair("--backup=kopie", "--yes", "biuro")
        self.assertEqual(rc, DONE, out)
        self.repaired = self.contents(PLAIN)
        self.assertNotEqual(self.repaired, PLAIN)
        (name,) = self.run_directories()
        self.journal = os.path.join("kopie", name, "journal.jsonl")

    def undo(self, *args, journal=None):
        return self.repair("--undo=" + (journal or self.journal), *args)

    def test_dry_run_then_one_client_then_the_rest(self):
        before = self.state_but_lock()
        rc, out = self.undo("--dry-run")
        self.assertEqual(rc, DONE, out)
        self.assertEqual(self.state_but_lock(), before)
        self.assertEqual(out.count(cp852("Do przywrócenia: ")), 3, out)
        self.assertTrue(out.endswith(cp852(
            "\r\nPlików do przywrócenia:             3\r\n"
            "Plików pominiętych:                 0\r\n"
            "Próba (--dry-run): nic nie zmieniono.\r\n")), out)
        rc, out = self.undo(os.path.join("biuro", "a"))
        self.assertEqual(rc, DONE, out)
        self.assertTrue(out.endswith(cp852(
            "Plików przywróconych:               2\r\n"
            "Plików pominiętych:                 0\r\n")), out)
        want = dict(self.repaired)
        want[b"biuro/a/2008K880.6"] = PLAIN[b"biuro/a/2008K880.6"]
        want[b"biuro/a/2008K880.7"] = PLAIN[b"biuro/a/2008K880.7"]
        self.assertEqual(self.contents(PLAIN), want)
        rc, out = self.undo()
        self.assertEqual(rc, DONE, out)
        self.assertEqual(self.contents(PLAIN), PLAIN)

    def test_a_path_that_matches_nothing_is_named_and_ends_1(self):
        typo = os.path.join("biuro", "x")
        rc, out = self.undo(os.path.join("biuro", "a"), typo)
        self.assertEqual(rc, REFUSED, out)
        self.assertIn(cp852(
            "Ścieżka %s nie pasuje do żadnego pliku z dziennika: nic spod "
            "niej nie przywrócono.\r\n" % typo), out)
        self.assertIn(cp852("Plików przywróconych:               2\r\n"),
                      out)

    def test_no_journal_ends_2_and_a_cut_one_1(self):
        ledger_path = os.path.join("biuro", "b", "2008K880.6")
        before = self.state_but_lock()
        rc, out = self.undo(journal=ledger_path)
        self.assertEqual(out, cp852(
            "Błąd: %s nie jest dziennikiem naprawy (brak wiersza "
            "started).\r\nNic nie zmieniono.\r\n" % shown(self.path(ledger_path))))
        self.assertEqual(rc, FAILED)
        self.assertEqual(self.state_but_lock(), before)
        # Cut in the middle of the second file's backup line.
        with open(self.path(self.journal), "rb") as f:
            lines = f.read().splitlines(True)
        backed = [i for i, l in enumerate(lines) if b'"backed_up"' in l]
        with open(self.path(self.journal), "wb") as f:
            f.write(b"".join(lines[:backed[1]]) + lines[backed[1]][:40])
        rc, out = self.undo()
        self.assertIn(cp852(
            "Plików przywróconych:               1\r\n"
            "Plików pominiętych:                 0\r\n"
            "Wierszy dziennika uszkodzonych (pominięte): 1\r\n"
            "Dziennik ma uszkodzone wiersze: trzeba do niego "
            "zajrzeć.\r\n"), out)
        self.assertEqual(rc, REFUSED)


if __name__ == "__main__":
    unittest.main()
