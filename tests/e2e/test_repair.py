"""kprnapraw, end to end: an office with copied months, impossible days, a
file another program holds, a month 13, an old backup folder and a name
that is not UTF-8. The plan, the refusals, the repair checked file by file
against a clean perstam run on a copy, the backups, the journal, the JSON
documents, and the undo; then the repair killed at chosen moments, run
again and undone.

A file held by another program: perstam opens its file exclusively when
the colours file lies beside it, so the office's programs are installed in
a directory of the test's own with one. The scan and the backup read the
file shared, as the other program does; perstam alone is refused."""
import fcntl
import hashlib
import json
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

import harness
from harness import (TempDirCase, cp852, ledger, make_entry, restamped,
                     DATE_OFFSETS, ENTRY_SIZE)
from test_scan import HEADER, row
from test_startup import COLOURS

REPAIR = os.environ.get("REPAIR_EXE", "")
HELPER = os.environ.get("PERSTAM_WINHELPER", "")
C = {"LC_ALL": "C"}
SEP = "\\" if harness.WINDOWS else "/"
DONE, REFUSED, FAILED = 0, 1, 2
POSIX_ONLY = unittest.skipIf(harness.WINDOWS, "POSIX locks, names and signals")
# The backup directory's lock file, beside the runs' directories on
# Windows; on Linux in the running user's lock place.
LOCK_FILE = "kprnapraw.lock"


def lock_place():
    """Where a Linux run of the running user keeps its locks."""
    uid = os.geteuid()
    return "/run/kprnapraw" if uid == 0 else "/tmp/kprnapraw-%d" % uid


def lock_file_of(directory, kind):
    """The lock file of `directory` in the lock place: "dir" for a
    directory's own lock, the lock file's name for a backup directory's."""
    st = os.lstat(directory)
    return os.path.join(lock_place(),
                        "%x-%x.%s" % (st.st_dev, st.st_ino, kind))

# A name that is no UTF-8: "Łódź" in code page 852, as an old DOS
# installation wrote it.
LODZ = "Łódź".encode("cp852")

# An April 2009 file holding March's entries: two 31sts become 31 April.
DAYS = (make_entry([(31, 3, 2009), (30, 3, 2009), (15, 3, 2009), None, None],
                   seed=30)
        + make_entry([(31, 3, 2009), None, None, None, None], seed=31))

# The office: path under the test's directory (bytes), content.
REPAIRED = {
    # A June file holding July's entries, copied over it.
    b"biuro/kowalski/2008K880.6": ledger(3, month=7, seed=10),
    # Another year, another copied month.
    b"biuro/kowalski/2009K880.11": ledger(4, month=10, year=2009, seed=20),
    b"biuro/nowak/2009K880.4": DAYS,
    # Bytes past the last whole entry stay as they are.
    b"biuro/nowak/2010K880.2": ledger(2, month=1, year=2010, seed=40)
                               + bytes(range(7, 130)),
    b"biuro/" + LODZ + b"/2009K880.3": ledger(2, month=2, year=2009,
                                             seed=50),
}
UNTOUCHED = {
    b"biuro/kowalski/2008K880.7": ledger(2, month=7, seed=60),  # clean
    # An old backup inside the client's folder: excluded by name.
    b"biuro/kowalski/stare/2008K880.6": ledger(2, month=5, seed=70),
    # Month 13 would be written into every date.
    b"biuro/nowak/2008K880.13": ledger(2, month=7, seed=80),
}
LOCKED = b"biuro/nowak/2008K880.9"
LOCKED_DATA = ledger(2, month=8, seed=90)
ORIGINAL = {**REPAIRED, **UNTOUCHED, LOCKED: LOCKED_DATA}

# Rows in the order of the walk (in each directory its files by period,
# then its subdirectories by name): path, period, entries, dates to
# change, impossible days, tail.
PLAN = [
    ("biuro/kowalski/2008K880.6", "06.2008", 3, 12, 0, 0),
    ("biuro/kowalski/2009K880.11", "11.2009", 4, 16, 0, 0),
    ("biuro/nowak/2008K880.9", "09.2008", 2, 8, 0, 0),
    ("biuro/nowak/2009K880.4", "04.2009", 2, 4, 2, 0),
    ("biuro/nowak/2010K880.2", "02.2010", 2, 8, 0, 123),
    ("biuro/\0/2009K880.3", "03.2009", 2, 8, 0, 0),
]
NOT_A_MONTH = ("Pomijam biuro/nowak/2008K880.13: miesiąc w nazwie jest spoza "
               "1-12, PERSTAM wpisałby go do dat.\r\n")


# LODZ as the programs show it on Linux: each byte that is not UTF-8
# escaped (its first, 0x9D, is a C1 control to an 8-bit terminal).
LODZ_SHOWN = b"\\x9d\\xa2d\\xab"


def on_disk(path):
    """A path of the office as the system gives it: the name "\0" stands
    for LODZ, on Windows "Łódź" in the ANSI code page (1250 here)."""
    return cp852(path.replace("/", SEP)).replace(
        b"\0", "Łódź".encode("cp1250") if harness.WINDOWS else LODZ)


def shown(path):
    """A path of the office as the program shows it: on Linux with LODZ
    escaped, on Windows in code page 852, as the program's own text."""
    if harness.WINDOWS:
        return cp852(path.replace("/", SEP).replace("\0", "Łódź"))
    return on_disk(path).replace(LODZ, LODZ_SHOWN)


def plan_text(rows=PLAN, refused=NOT_A_MONTH, files=8):
    out = cp852(HEADER)
    for r in rows:
        line = row(r[0], *r[1:])
        out += shown(line)
        if r[0] == "biuro/nowak/2008K880.9" and refused:
            out += cp852(refused.replace("/", SEP))  # 2008K880.13 follows
    dates = sum(r[3] for r in rows)
    impossible = sum(r[4] for r in rows)
    out += cp852("\r\nPlików:                             %d\r\n"
                 "Dat do zmiany (*):                  %d\r\n"
                 "Dni, których miesiąc nie ma (!):    %d\r\n"
                 "Plików do naprawy:                  %d\r\n"
                 "Plików pominiętych:                 %d\r\n"
                 "Błędów:                             0\r\n\r\n"
                 % (files, dates, impossible, len(rows), 1 if refused else 0))
    if impossible:
        out += cp852("Uwaga: daty oznaczone ! będą miały dzień, którego nie "
                     "ma w miesiącu.\r\nPo PERSTAM popraw te pozycje w "
                     "programie KPR.\r\n")
    return out


def sha(data):
    return hashlib.sha256(data).hexdigest()


def period_of(path):
    """(month, year) from a ledger's name rrrrK880.mm."""
    name = os.path.basename(path).decode()
    return int(name.split(".")[1]), int(name[:4])


def only_dates_differ(data, original, new):
    """True when `data` is `original` with some of its dates re-stamped to
    `new` (each date field old or new), nothing else changed."""
    if len(data) != len(original):
        return False
    whole = len(data) // ENTRY_SIZE * ENTRY_SIZE
    if data[whole:] != original[whole:]:
        return False
    for start in range(0, whole, ENTRY_SIZE):
        a, o, n = (x[start:start + ENTRY_SIZE] for x in (data, original, new))
        for i in range(ENTRY_SIZE):
            if a[i] != o[i] and not any(d <= i < d + 4 for d in DATE_OFFSETS):
                return False
        for d in DATE_OFFSETS:
            if a[d:d + 4] not in (o[d:d + 4], n[d:d + 4]):
                return False
    return True


def read_journal(path):
    with open(path, "rb") as f:
        text = f.read().decode("utf-8")
    return [json.loads(line) for line in text.splitlines()]



def group_alive(pgid):
    """The processes of group `pgid` still running (a zombie holds no lock
    and may wait long for a parent to reap it)."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        if int(fields[2]) == pgid and fields[0] != "Z":
            yield int(entry)

class RepairCase(TempDirCase):
    def state_but_lock(self):
        """The tree's state but the backup's lock file, where each run
        leaves its own process number and start."""
        state = harness.tree_state(self.dir)
        state.pop(os.path.join("kopie", LOCK_FILE), None)
        return state

    def setUp(self):
        super().setUp()
        self.bdir = self.dir.encode()
        # The programs installed side by side, with the colours file that
        # makes perstam's open exclusive.
        bin_dir = self.path("bin")
        os.mkdir(bin_dir)
        for exe in (REPAIR, harness.EXE):
            shutil.copy2(exe, bin_dir)
        with open(os.path.join(bin_dir, "kolory.qx"), "wb") as f:
            f.write(COLOURS)
        self.repair_exe = os.path.join(bin_dir, os.path.basename(REPAIR))

    def full(self, relative):
        return os.path.join(self.bdir, relative)

    def put_office(self, files=ORIGINAL):
        for relative, data in files.items():
            path = self.full(relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)

    def contents(self, files=ORIGINAL):
        out = {}
        for relative in files:
            with open(self.full(relative), "rb") as f:
                out[relative] = f.read()
        return out

    def oracle(self, files):
        """What a clean perstam run makes of each file, run on a copy in a
        directory of its own."""
        out = {}
        work = tempfile.mkdtemp(prefix="perstam-oracle-")
        self.addCleanup(shutil.rmtree, work, True)
        for relative, data in files.items():
            name = os.path.basename(relative)
            with open(os.path.join(work.encode(), name), "wb") as f:
                f.write(data)
            rc, out_ = harness.run([name.decode()], work, env=C)
            self.assertEqual(rc, 0, out_)
            with open(os.path.join(work.encode(), name), "rb") as f:
                out[relative] = f.read()
        return out

    def repair(self, *args, env=C, stdin=None):
        return harness.run(args, self.dir, env=env, exe=self.repair_exe,
                           stdin=stdin)

    def hold(self, relative):
        """Another program reading the file, sharing it, until the test
        ends (or until the returned file is closed)."""
        held = open(self.full(relative), "rb")
        self.addCleanup(held.close)
        fcntl.flock(held, fcntl.LOCK_SH | fcntl.LOCK_NB)
        return held

    def hold_alone(self, relative):
        """Another program holding the file for itself, reading and
        writing shared with no one, until the test ends: on Linux an
        exclusive lock, on Windows a Windows program's open that shares
        nothing."""
        if not harness.WINDOWS:
            held = open(self.full(relative), "rb")
            self.addCleanup(held.close)
            fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return
        from test_windows import windows_path
        env = dict(os.environ, WINHELPER_PROGRAM="C:\\windows\\system32\\cmd.exe",
                   WINHELPER_CMDLINE="cmd /c echo held& set /p x=")
        holder = subprocess.Popen(
            harness.RUNNER + [HELPER, "hold",
                              windows_path(os.fsdecode(self.full(relative)))],
            cwd=self.dir, env=env, stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

        def let_go():
            holder.stdin.close()
            holder.wait(timeout=300)
        self.addCleanup(let_go)
        # Its child starts once the file is held; its word is the sign.
        self.assertIn(b"held", holder.stdout.readline())

    def run_directories(self):
        """The runs' directories in the backup, without its lock file."""
        kopie = self.path("kopie")
        return sorted(n for n in os.listdir(kopie) if n != LOCK_FILE) \
            if os.path.isdir(kopie) else []

    def files_under(self, top):
        found = set()
        for root, _, files in os.walk(top.encode() if isinstance(top, str)
                                      else top):
            for name in files:
                found.add(os.path.relpath(os.path.join(root, name),
                                          top.encode() if isinstance(top, str)
                                          else top))
        return found


@POSIX_ONLY
class Office(RepairCase):
    """The whole office on the Linux build."""

    def setUp(self):
        super().setUp()
        self.put_office()
        self.expected = dict(ORIGINAL)
        self.expected.update(self.oracle(REPAIRED))

    def test_restamped_is_a_true_oracle_here(self):
        # The Windows case checks against restamped(); here it is shown
        # equal to what perstam itself makes of the same files.
        for relative, data in REPAIRED.items():
            with self.subTest(relative):
                self.assertEqual(self.expected[relative],
                                 restamped(data, *period_of(relative)))
                self.assertNotEqual(self.expected[relative], data)

    def test_plan_alone_changes_nothing(self):
        before = harness.tree_state(self.dir)
        for args, last in (
                (["--dry-run"], "Próba (--dry-run): nic nie zmieniono.\r\n"),
                ([], "Bez terminala naprawa rusza tylko z opcją --yes. "
                     "Nic nie zmieniono.\r\n")):
            with self.subTest(args):
                rc, out = self.repair("--backup=kopie", "--exclude=stare",
                                      *args, "biuro")
                self.assertEqual(out, plan_text() + cp852(last))
                self.assertEqual(rc, REFUSED)
                self.assertEqual(harness.tree_state(self.dir), before)
                self.assertFalse(os.path.exists(self.path("kopie")))
        # Without --exclude the old backup is a client like the others.
        rc, out = self.repair("--backup=kopie", "--dry-run", "biuro")
        self.assertIn(shown(row("biuro/kowalski/stare/2008K880.6", "06.2008",
                                2, 8, 0, 0)), out)
        self.assertEqual(rc, REFUSED)
        self.assertEqual(harness.tree_state(self.dir), before)

    def test_plan_as_json(self):
        rc, out = self.repair("--backup=kopie", "--exclude=stare",
                              "--dry-run", "--json", "biuro")
        doc = json.loads(out.decode("utf-8"))
        plan = doc["plan"]
        self.assertEqual([(p["path"], p["action"], p.get("reason"))
                          for p in plan], [
            ("biuro/kowalski/2008K880.6", "repair", None),
            ("biuro/kowalski/2009K880.11", "repair", None),
            ("biuro/nowak/2008K880.9", "repair", None),
            ("biuro/nowak/2008K880.13", "refuse", "not_a_month"),
            ("biuro/nowak/2009K880.4", "repair", None),
            ("biuro/nowak/2010K880.2", "repair", None),
            ("biuro/\ufffd\ufffdd\ufffd/2009K880.3", "repair", None)])
        self.assertEqual(bytes.fromhex(plan[-1]["path_hex"]),
                         b"biuro/" + LODZ + b"/2009K880.3")
        self.assertEqual(doc["totals"], {
            "files": 8, "files_to_repair": 6, "dates_to_change": 56,
            "impossible_days": 2, "files_refused": 1, "files_copy_above": 0,
            "errors": 0})
        self.assertIs(doc["carried_out"], False)
        self.assertEqual(doc["exit_code"], REFUSED)
        self.assertEqual(rc, REFUSED)
        self.assertFalse(os.path.exists(self.path("kopie")))

    def assert_untouched(self, state_before):
        """The refused and excluded files as they were, times and all. The
        held file was given to perstam through a second link, made and
        removed: its inode's change time moved with its count of links,
        nothing else (element 4 of tree_state's key)."""
        now = harness.tree_state(self.dir)
        for relative in list(UNTOUCHED) + [LOCKED]:
            key = os.fsdecode(relative)
            was, is_ = state_before[key], now[key]
            if relative == LOCKED:
                was, is_ = was[:4] + was[5:], is_[:4] + is_[5:]
            self.assertEqual(is_, was, key)

    def test_repair_journal_and_undo(self):
        before = harness.tree_state(self.dir)
        held = self.hold(LOCKED)
        rc, out = self.repair("--backup=kopie", "--exclude=stare", "--yes",
                              "biuro")
        held.close()
        (run_name,) = self.run_directories()
        run_dir = os.path.join(self.path("kopie"), run_name)
        journal_path = os.path.join(run_dir, "journal.jsonl")
        self.assertRegex(run_name, r"^\d{8}-\d{6}$")
        text = plan_text() + cp852("Kopie i dziennik: %s\r\n" % run_dir)
        for r in PLAN:
            if r[0] == "biuro/nowak/2008K880.9":
                text += cp852("Pomijam biuro/nowak/2008K880.9: plik jest "
                              "zablokowany przez inny program (I/O error "
                              "32).\r\n")
            else:
                text += b"Naprawiono " + shown(r[0]) + b"\r\n"
        text += cp852("\r\nPlików naprawionych:                5\r\n"
                      "Plików pominiętych:                 2\r\n"
                      "Pominięte pliki opisano wyżej: trzeba do nich "
                      "zajrzeć.\r\n"
                      "Cofnięcie naprawy: kprnapraw --undo=%s\r\n"
                      % journal_path)
        self.assertEqual(out, text)
        self.assertEqual(rc, REFUSED)

        # Each file as a clean perstam run makes it; the others untouched.
        self.assertEqual(self.contents(), self.expected)
        self.assert_untouched(before)
        # The backups: the files touched (the held one too: its copy came
        # first), equal to the originals, and the journal; nothing else.
        backed = [r[0] for r in PLAN]
        self.assertEqual(self.files_under(run_dir),
                         {b"journal.jsonl"} | {on_disk(p) for p in backed})
        for relative in backed:
            with open(os.path.join(run_dir.encode(), on_disk(relative)),
                      "rb") as f:
                self.assertEqual(f.read(), ORIGINAL[on_disk(relative)])

        # The journal, step by step.
        lines = read_journal(journal_path)
        first = lines[0]
        self.assertEqual(first["step"], "started")
        self.assertEqual(first["files"], 6)
        self.assertEqual(first["trees"], [{"path": self.path("biuro"),
                                           "backup": "biuro"}])
        # The plan first; then each file's steps in their order, the
        # files in flight writing theirs between each other's, and the
        # copies told in the plan's order.
        # The file the plan passed over follows the planned ones, so that
        # the journal counts every file the run's totals count.
        told = [(l["step"], self.relative(l)) for l in lines[1:]]
        self.assertEqual(told[:len(PLAN) + 1],
                         [("planned", r[0]) for r in PLAN]
                         + [("passed_over", "biuro/nowak/2008K880.13")])
        rest = told[len(PLAN) + 1:]
        for r in PLAN:
            steps = [("backed_up", r[0])]
            if r[0] == "biuro/nowak/2008K880.9":
                steps += [("refused", r[0])]
            else:
                steps += [("restamped", r[0]), ("checked", r[0])]
            self.assertEqual([t for t in rest if t[1] == r[0]], steps)
        self.assertEqual([t for t in rest if t[0] == "backed_up"],
                         [("backed_up", r[0]) for r in PLAN])
        self.assertEqual(len(rest), 3 * len(PLAN) - 1)
        lodz_full = self.full(b"biuro/" + LODZ + b"/2009K880.3")
        for line in lines[1:]:
            relative = on_disk(self.relative(line))
            with self.subTest(step=line["step"], path=relative):
                if relative.startswith(b"biuro/" + LODZ):
                    self.assertEqual(bytes.fromhex(line["path_hex"]),
                                     lodz_full)
                    self.assertEqual(line["path"], os.fsdecode(
                        self.bdir) + "/biuro/\ufffd\ufffdd\ufffd/2009K880.3")
                else:
                    self.assertNotIn("path_hex", line)
                    self.assertEqual(line["path"],
                                     os.fsdecode(self.full(relative)))
                original = ORIGINAL[relative]
                step = line["step"]
                if step == "planned":
                    month, year = period_of(relative)
                    self.assertEqual(line["period"],
                                     {"month": month, "year": year})
                elif step == "backed_up":
                    self.assertEqual(line["sha256"], sha(original))
                    self.assertEqual(line["size"], len(original))
                    self.assertEqual(line.get("backup_hex", "") and
                                     bytes.fromhex(line["backup_hex"]),
                                     relative if b"\x9d" in relative else "")
                    if b"\x9d" not in relative:
                        self.assertEqual(line["backup"], self.relative(line))
                elif step == "restamped":
                    self.assertEqual(line["perstam_exit_code"], 0)
                    # perstam's own words, its first and last lines
                    # without the row of dots between; its Polish letters
                    # are code page 852 in this locale, so only the rest
                    # is compared.
                    count = len(original) // ENTRY_SIZE
                    said = line["perstam_output"]
                    self.assertTrue(said.startswith("Konwertuj"), said)
                    self.assertTrue(said.endswith(
                        " pozycji %d\r\nKoniec.\r\n" % count), said)
                    self.assertIn(" dane z %s. Ilo"
                                  % os.path.basename(self.relative(line)),
                                  said)
                elif step == "checked":
                    self.assertEqual(line["sha256_after"],
                                     sha(self.expected[relative]))
                    self.assertEqual(line["size"], len(original))
                elif step == "passed_over":
                    self.assertEqual(line["reason"], "not_a_month")
                    self.assertIn("identity", line)
                    if not harness.WINDOWS:
                        self.assertEqual(line["identity"]["index"], os.stat(
                            self.full(relative)).st_ino)
                    self.assertNotIn("perstam_exit_code", line)
                elif step == "refused":
                    self.assertEqual(line["reason"], "locked")
                    self.assertEqual(line["perstam_exit_code"], 1)
                    self.assertTrue(line["perstam_output"].endswith(
                        "I/O error 32."), line["perstam_output"])

        # Undone: every file as it was, byte for byte.
        rc, out = self.repair("--undo=" + journal_path)
        text = b""
        for r in PLAN:
            if r[0] == "biuro/nowak/2008K880.9":
                text += cp852("Bez zmian (taki jak przed naprawą): ")
            else:
                text += cp852("Przywrócono ")
            text += shown(r[0]).replace(b"biuro", self.path("biuro").encode(),
                                        1) + b"\r\n"
        self.assertEqual(out, text + cp852(
            "\r\nPlików przywróconych:               5\r\n"
            "Plików pominiętych:                 0\r\n"))
        self.assertEqual(rc, DONE)
        self.assertEqual(self.contents(), ORIGINAL)
        undo_lines = read_journal(journal_path)[len(lines):]
        # Files are put back several at once: each file's lines in their
        # order, the files' lines mixed as they came.
        by_file = {}
        for l in undo_lines:
            by_file.setdefault(self.relative(l), []).append(l["step"])
        self.assertEqual(by_file,
                         {r[0]: ["undoing", "undone"] for r in PLAN
                          if r[0] != "biuro/nowak/2008K880.9"})
        # A second undo finds every file as it was before the repair.
        state = self.state_but_lock()
        rc, out = self.repair("--undo=" + journal_path, "--json")
        doc = json.loads(out.decode("utf-8"))
        self.assertEqual([r["result"] for r in doc["results"]],
                         ["unchanged"] * 6)
        self.assertEqual((doc["restored"], doc["left_alone"],
                          doc["damaged_lines"], doc["exit_code"]),
                         (0, 0, 0, DONE))
        self.assertEqual(rc, DONE)
        self.assertEqual(self.state_but_lock(), state)

    def relative(self, line):
        """A journal line's path, relative to the test's directory, with
        the non-UTF-8 name as "\\0" (as in PLAN)."""
        if "path_hex" in line:
            raw = bytes.fromhex(line["path_hex"])
        else:
            raw = line["path"].encode()
        return os.path.relpath(raw, self.bdir).replace(
            LODZ, b"\0").decode()

    def test_json_run_and_a_file_edited_after_the_repair(self):
        rc, out = self.repair("--backup=kopie", "--exclude=stare", "--yes",
                              "--json", "biuro")
        doc = json.loads(out.decode("utf-8"))
        (run_name,) = self.run_directories()
        run_dir = os.path.join(self.path("kopie"), run_name)
        journal_path = os.path.join(run_dir, "journal.jsonl")
        # The guards in force, which the kernel decides, are the guards'
        # suite's to check.
        self.assertIsInstance(doc["run"].pop("guards"), list)
        self.assertEqual(doc["run"], {"directory": run_dir,
                                      "journal": journal_path})
        self.assertEqual([r["action"] for r in doc["plan"]],
                         ["repair"] * 3 + ["refuse"] + ["repair"] * 3)
        results = doc["results"]
        self.assertEqual([(r["path"], r["result"]) for r in results],
                         [(p["path"], "repaired") for p in doc["plan"]
                          if p["action"] == "repair"])
        self.assertEqual(bytes.fromhex(results[-1]["path_hex"]),
                         b"biuro/" + LODZ + b"/2009K880.3")
        # The month 13 passed over by the plan, counted with the run's.
        self.assertEqual((doc["repaired"], doc["refused"], doc["exit_code"],
                          rc), (6, 1, REFUSED, REFUSED))
        expected = dict(self.expected)
        expected.update(self.oracle({LOCKED: LOCKED_DATA}))
        self.assertEqual(self.contents(), expected)

        # Someone corrects a repaired file by hand: the undo leaves it be.
        edited = b"biuro/nowak/2009K880.4"
        changed = bytearray(expected[edited])
        changed[100] ^= 0xFF
        with open(self.full(edited), "r+b") as f:
            f.write(bytes(changed))
        rc, out = self.repair("--undo=" + journal_path)
        self.assertIn(cp852("Pomijam %s: plik zmienił się po naprawie.\r\n"
                            % self.path("biuro/nowak/2009K880.4")), out)
        self.assertTrue(out.endswith(cp852(
            "\r\nPlików przywróconych:               5\r\n"
            "Plików pominiętych:                 1\r\n")), out)
        self.assertEqual(rc, REFUSED)
        want = dict(ORIGINAL)
        want[edited] = bytes(changed)
        self.assertEqual(self.contents(), want)

    def test_undo_leaves_a_refused_file_to_the_run_that_repaired_it(self):
        # The held file is refused by the first run and repaired by a
        # second one once it is free. Undoing the first run must not undo
        # the second's work: the first never changed that file.
        held = self.hold(LOCKED)
        rc, _ = self.repair("--backup=kopie", "--exclude=stare", "--yes",
                            "biuro")
        held.close()
        self.assertEqual(rc, REFUSED)
        first, = self.run_directories()
        rc, _ = self.repair("--backup=kopie", "--exclude=stare",
                            "--exclude=2008K880.13", "--yes", "biuro")
        self.assertEqual(rc, DONE)
        second = [d for d in self.run_directories() if d != first][0]
        repaired = self.oracle({LOCKED: LOCKED_DATA})[LOCKED]
        self.assertEqual(self.contents({LOCKED: 0})[LOCKED], repaired)

        rc, out = self.repair("--undo=" + os.path.join(
            self.path("kopie"), first, "journal.jsonl"))
        self.assertIn(cp852("Pomijam %s: plik zmienił się po naprawie.\r\n"
                            % self.path("biuro/nowak/2008K880.9")), out)
        self.assertEqual(rc, REFUSED)
        want = dict(ORIGINAL)
        want[LOCKED] = repaired
        self.assertEqual(self.contents(), want)
        # The second run's undo puts it back.
        rc, out = self.repair("--undo=" + os.path.join(
            self.path("kopie"), second, "journal.jsonl"))
        self.assertEqual(rc, DONE, out)
        self.assertEqual(self.contents(), ORIGINAL)

    def test_backup_inside_a_tree_is_refused_before_anything(self):
        before = harness.tree_state(self.dir)
        for backup in ("biuro/kopie", "biuro", "biuro/nowak/../kowalski/x"):
            with self.subTest(backup):
                rc, out = self.repair("--backup=" + backup, "--yes", "biuro")
                self.assertEqual(out, cp852(
                    "Błąd: katalog kopii %s leży w naprawianym katalogu "
                    "biuro.\r\n" % backup))
                self.assertEqual(rc, FAILED)
                self.assertEqual(harness.tree_state(self.dir), before)

    def test_a_second_run_after_a_finished_one_has_nothing_to_do(self):
        rc, _ = self.repair("--backup=kopie", "--exclude=stare", "--yes",
                            "biuro")
        self.assertEqual(rc, REFUSED)  # the month 13
        state = self.state_but_lock()
        rc, out = self.repair("--backup=kopie", "--exclude=stare",
                              "--exclude=2008K880.13", "--yes", "biuro")
        self.assertEqual(out, plan_text(rows=[], refused=None, files=7)
                         + cp852("Wynik: nic do naprawy.\r\n"))
        self.assertEqual(rc, DONE)
        self.assertEqual(self.state_but_lock(), state)



class Backups(RepairCase):
    """What a backup takes on the disk, and who may read it."""

    @POSIX_ONLY
    def test_a_backup_keeps_the_holes(self):
        # A June file of 900 KiB that takes a few kilobytes on the disk: a
        # July entry, a hole of empty entries, another July entry. (A hole
        # of a megabyte or more is refused: test_holes.)
        size = 900 << 10
        entry = ledger(1, month=7, seed=3)
        path = self.full(b"biuro/k/2008K880.6")
        os.makedirs(os.path.dirname(path))
        with open(path, "wb") as f:
            f.write(entry)
            f.seek(size - len(entry))
            f.write(entry)
        if os.stat(path).st_blocks * 512 >= 256 << 10:
            self.skipTest("this file system keeps no holes")
        original = hashlib.sha256()
        with open(path, "rb") as f:
            for piece in iter(lambda: f.read(1 << 20), b""):
                original.update(piece)
        rc, out = self.repair("--backup=kopie", "--yes", "biuro")
        self.assertEqual(rc, DONE, out)
        (run_name,) = self.run_directories()
        backup = os.path.join(self.path("kopie"), run_name, "biuro", "k",
                              "2008K880.6")
        st = os.stat(backup)
        self.assertEqual(st.st_size, size)
        self.assertLess(st.st_blocks * 512, 256 << 10)
        copy = hashlib.sha256()
        with open(backup, "rb") as f:
            for piece in iter(lambda: f.read(1 << 20), b""):
                copy.update(piece)
        self.assertEqual(copy.hexdigest(), original.hexdigest())

    @POSIX_ONLY
    def test_backups_are_no_more_open_than_the_files(self):
        # A client's ledger readable by its owner alone, in a folder of its
        # own; the run under umask 000, as root.
        if os.geteuid() != 0:
            self.skipTest("giving a copy its owner needs root")
        path = self.full(b"biuro/k/2008K880.6")
        os.makedirs(os.path.dirname(path))
        with open(path, "wb") as f:
            f.write(ledger(2, month=7, seed=4))
        os.chown(path, 65534, 65534)
        os.chmod(path, 0o600)
        os.chmod(os.path.dirname(path), 0o700)
        saved = os.umask(0)
        try:
            rc, out = self.repair("--backup=kopie", "--yes", "biuro")
        finally:
            os.umask(saved)
        self.assertEqual(rc, DONE, out)
        (run_name,) = self.run_directories()
        run_dir = os.path.join(self.path("kopie"), run_name)
        mode = lambda p: stat.S_IMODE(os.stat(p).st_mode)
        self.assertEqual(0o700, mode(self.path("kopie")))
        self.assertEqual(0o700, mode(run_dir))
        self.assertEqual(0o600, mode(os.path.join(run_dir, "journal.jsonl")))
        backup = os.path.join(run_dir, "biuro", "k", "2008K880.6")
        st = os.stat(backup)
        self.assertEqual((65534, 65534, 0o600),
                         (st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)))
        for d in ("biuro", os.path.join("biuro", "k")):
            self.assertEqual(0o700, mode(os.path.join(run_dir, d)))


# A perstam that runs the real one, then spoils the dates it re-stamped in
# one way: MODE is "days" (each day moved on by one), "empty" (the first
# date emptied) or "fill" (each empty date given day 1 of the name's month
# and year). Month and year stay right, so only an exact check sees it.
BROKEN_PERSTAM = """#!%s -B
import os, subprocess, struct, sys
real = os.path.join(os.path.dirname(os.path.abspath(__file__)), "perstam-real")
rc = subprocess.call([real] + sys.argv[1:])
name = sys.argv[1]
month, year = int(name.split(".")[1]), int(name[:4])
with open(name, "r+b") as f:
    data = bytearray(f.read())
    for start in range(0, len(data) - %d + 1, %d):
        for at in (start + o for o in %r):
            empty = data[at:at + 4] == bytes(4)
            if MODE == "days" and not empty:
                data[at] = data[at] %% 28 + 1
            elif MODE == "empty" and at == %d:
                data[at:at + 4] = bytes(4)
            elif MODE == "fill" and empty:
                data[at:at + 4] = struct.pack("<BBH", 1, month, year)
    f.seek(0)
    f.write(data)
sys.exit(rc)
""" % (sys.executable, ENTRY_SIZE, ENTRY_SIZE, tuple(DATE_OFFSETS),
       DATE_OFFSETS[0])


@POSIX_ONLY
class BrokenPerstam(RepairCase):
    """A perstam that ends "Koniec." and 0 yet leaves days or empty dates
    that are not the copy's: the check finds it, the file is put back and
    the run stops."""

    def install(self, mode):
        bin_dir = os.path.dirname(self.repair_exe)
        program = os.path.join(bin_dir, os.path.basename(harness.EXE))
        os.replace(program, os.path.join(bin_dir, "perstam-real"))
        with open(program, "w") as f:
            f.write(BROKEN_PERSTAM.replace("MODE", repr(mode), 3))
        os.chmod(program, 0o755)

    def test_the_check_sees_every_date(self):
        relative = b"biuro/kowalski/2008K880.6"
        original = ledger(3, month=7, seed=10)  # its last date empty
        for mode in ("days", "empty", "fill"):
            with self.subTest(mode):
                self.setUp()
                self.install(mode)
                self.put_office({relative: original})
                rc, out = self.repair("--backup=kopie", "--yes", "biuro")
                self.assertEqual(rc, FAILED, out)
                self.assertIn(cp852(
                    "Błąd: po PERSTAM plik nie zgadza się z kopią: "
                    "biuro/kowalski/2008K880.6: różni się w datach nie "
                    "tylko miesiącem i rokiem.\r\n"), out)
                self.assertNotIn(cp852("Naprawiono"), out)
                self.assertEqual(self.contents({relative: None}),
                                 {relative: original})
                (run_name,) = self.run_directories()
                lines = read_journal(os.path.join(
                    self.path("kopie"), run_name, "journal.jsonl"))
                failed = [l for l in lines if l.get("step") == "failed"]
                self.assertEqual([(l["what"], l["check"]) for l in failed],
                                 [("check", "other_dates")])


@unittest.skipUnless(harness.WINDOWS, "the Windows build only")
class WindowsOffice(RepairCase):
    """The Windows build under Wine: perstam.exe started in each file's
    directory, a directory named in the system's code page, a file another
    program holds, and the undo. Few runs: each start of Wine is slow."""
    # On the disk as Linux holds it (UTF-8); the program shows it in code
    # page 852 in redirected output, as its own text.
    FILES = {
        b"biuro/kowalski/2008K880.6": ledger(3, month=7, seed=10),
        "biuro/Łódź/2009K880.3".encode(): ledger(2, month=2, year=2009,
                                                  seed=50) + b"\x05" * 77,
        b"biuro/kowalski/stare/2008K880.6": ledger(2, month=5, seed=70),
        b"biuro/nowak/2008K880.13": ledger(2, month=7, seed=80),
        LOCKED: LOCKED_DATA,
    }
    REPAIRED = (b"biuro/kowalski/2008K880.6", "biuro/Łódź/2009K880.3".encode())

    def test_repair_and_undo_through_perstam_exe(self):
        import console_pty
        from test_windows import windows_path
        env = dict(os.environ, **console_pty.polish_locale_env())
        self.put_office(self.FILES)
        env.update(WINHELPER_PROGRAM=windows_path(self.repair_exe),
                   WINHELPER_CMDLINE="kprnapraw.exe --backup=kopie "
                                     "--exclude=stare --yes biuro")

        def attempt():
            p = subprocess.run(harness.RUNNER + [HELPER, "hold",
                                                 "biuro\\nowak\\2008K880.9",
                                                 "shared"],
                               cwd=self.dir, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL,
                               stdin=subprocess.DEVNULL, timeout=300)
            return p.returncode, p.stdout

        rc, out = harness.retried(attempt, self.dir)
        (run_name,) = self.run_directories()
        run_dir = os.path.join(self.path("kopie"), run_name)
        win_run = windows_path(run_dir)
        self.assertEqual(out, plan_text(
            rows=[("biuro/kowalski/2008K880.6", "06.2008", 3, 12, 0, 0),
                  ("biuro/nowak/2008K880.9", "09.2008", 2, 8, 0, 0),
                  ("biuro/\0/2009K880.3", "03.2009", 2, 8, 0, 77)],
            files=4)
            + cp852("Kopie i dziennik: %s\r\n"
                    "Naprawiono biuro\\kowalski\\2008K880.6\r\n"
                    "Pomijam biuro\\nowak\\2008K880.9: plik jest zablokowany "
                    "przez inny program (I/O error 32).\r\n" % win_run)
            + b"Naprawiono " + shown("biuro/\0/2009K880.3") + b"\r\n"
            + cp852("\r\nPlików naprawionych:                2\r\n"
                    "Plików pominiętych:                 2\r\n"
                    "Pominięte pliki opisano wyżej: trzeba do nich "
                    "zajrzeć.\r\n"
                    "Cofnięcie naprawy: kprnapraw --undo=%s\\journal.jsonl"
                    "\r\n" % win_run))
        self.assertEqual(rc, REFUSED)
        expected = dict(self.FILES)
        for relative in self.REPAIRED:
            expected[relative] = restamped(self.FILES[relative],
                                           *period_of(relative))
        self.assertEqual(self.contents(self.FILES), expected)
        # The backups, under the names the system gave.
        self.assertEqual(self.files_under(run_dir), {
            b"journal.jsonl", b"biuro/kowalski/2008K880.6",
            b"biuro/nowak/2008K880.9", "biuro/Łódź/2009K880.3".encode()})
        for relative in self.files_under(run_dir) - {b"journal.jsonl"}:
            with open(os.path.join(run_dir.encode(), relative), "rb") as f:
                self.assertEqual(f.read(), self.FILES[relative], relative)
        lines = read_journal(os.path.join(run_dir, "journal.jsonl"))
        lodz = [l for l in lines if "Łódź" in l.get("path", "")]
        self.assertEqual([l["step"] for l in lodz],
                         ["planned", "backed_up", "restamped", "checked"])
        for line in lodz:
            self.assertEqual(line["path"], windows_path(
                self.path("biuro/Łódź/2009K880.3")))
            # The name in UTF-8 exactly, as the program holds it: no other
            # bytes to go by.
            self.assertNotIn("path_hex", line)
        self.assertEqual(lodz[1]["sha256"],
                         sha(self.FILES["biuro/Łódź/2009K880.3".encode()]))
        self.assertEqual(lodz[3]["sha256_after"], sha(
            expected["biuro/Łódź/2009K880.3".encode()]))

        # The undo puts every file back, byte for byte.
        rc, out = harness.run(
            ["--undo=" + windows_path(run_dir) + "\\journal.jsonl"],
            self.dir, env=console_pty.polish_locale_env(),
            exe=self.repair_exe)
        self.assertTrue(out.endswith(cp852(
            "\r\nPlików przywróconych:               2\r\n"
            "Plików pominiętych:                 0\r\n")), out)
        self.assertEqual(rc, DONE)
        self.assertEqual(self.contents(self.FILES), self.FILES)


@POSIX_ONLY
class SystemWords(RepairCase):
    """A full disk and a read-only file system under the backup are said in
    words, not by a system error's number; nothing of the office is
    touched. strace makes the system calls fail as those would."""
    FILES = {b"biuro/a/2008K880.6": ledger(2, month=7, seed=3)}

    def traced(self, call, error, *args):
        strace = shutil.which("strace")
        if not strace:
            self.fail("strace is not installed (Debian package strace)")
        env = dict(os.environ, **C)
        env["ASAN_OPTIONS"] = (os.environ.get("ASAN_OPTIONS", "")
                               + ":detect_leaks=0")
        # The running user's lock place made first, by a run of its own on
        # an empty folder: what fails below is the backup's own.
        os.makedirs(self.path("pusty"), exist_ok=True)
        rc, out = self.repair("--backup=kopie0", "--yes", "pusty")
        self.assertEqual(rc, DONE, out)
        p = subprocess.run(
            [strace, "-f", "-qq", "-o", os.devnull, "-e", "trace=" + call,
             "-e", "inject=%s:error=%s" % (call, error), self.repair_exe,
             "--backup=kopie", "--yes"] + list(args) + ["biuro"],
            cwd=self.dir, env=env, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)
        self.assertNotIn(b"strace: ", p.stderr)
        return p.returncode, p.stdout

    def test_the_backup_directory_cannot_be_made(self):
        for error, words in (("EROFS", "system plików tylko do odczytu."),
                             ("ENOSPC", "brak miejsca na dysku."),
                             ("EDQUOT", "brak miejsca na dysku.")):
            with self.subTest(error=error):
                self.put_office(self.FILES)
                rc, out = self.traced("mkdir", error)
                self.assertTrue(out.endswith(cp852(
                    "Błędów:                             0\r\n\r\n"
                    "Błąd: nie można utworzyć katalogu %s: %s\r\n"
                    % (self.path("kopie"), words))), out)
                self.assertEqual(rc, FAILED)
                self.assertEqual(self.contents(self.FILES), self.FILES)

    def test_in_json_the_failure_is_a_word_and_the_reason_its_key(self):
        self.put_office(self.FILES)
        rc, out = self.traced("mkdir", "EROFS", "--json")
        self.assertEqual(json.loads(out.decode())["error"], {
            "what": "make_directory", "path": self.path("kopie"),
            "reason": "read_only"})
        self.assertEqual(rc, FAILED)
        self.assertEqual(self.contents(self.FILES), self.FILES)

    def test_the_journal_meets_a_full_disk(self):
        self.put_office(self.FILES)
        rc, out = self.traced("pwrite64", "ENOSPC")
        (run_name,) = self.run_directories()
        self.assertTrue(out.endswith(cp852(
            "Błąd: nie można zapisać dziennika %s: brak miejsca na dysku.\r\n"
            % os.path.join(self.path("kopie"), run_name, "journal.jsonl"))),
            out)
        self.assertEqual(rc, FAILED)
        self.assertEqual(self.contents(self.FILES), self.FILES)


@POSIX_ONLY
class SharedServer(RepairCase):
    """Run by root on a server others write to: a backup directory that is
    a link, another's, or open to others is refused before anything, as
    is one whose parent is missing; two runs on overlapping trees never
    run at once, and a killed one blocks nobody; the copies must fit."""
    FILES = {b"biuro/a/2008K880.6": ledger(2, month=7, seed=3),
             b"biuro/b/2008K880.5": ledger(3, month=7, seed=4)}

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("another's directory and a mount need root")
        self.put_office(self.FILES)

    def refused(self, backup, why, *args):
        """A run with `backup` fails before anything: `why` said, nothing of
        the office nor under the test's directory changed."""
        state = harness.tree_state(self.dir)
        rc, out = self.repair("--backup=" + backup, "--yes", *args, "biuro")
        # A link is named as given: its full path is where it leads.
        shown = backup if backup.rstrip("/") == "link" else self.path(backup)
        self.assertEqual(out, cp852(
            "Błąd: katalog kopii %s%s\r\n" % (shown, why)))
        self.assertEqual(rc, FAILED)
        self.assertEqual(harness.tree_state(self.dir), state)

    def test_a_backup_directory_others_could_write_in_is_refused(self):
        theirs = self.path("cudze")
        os.mkdir(theirs)
        os.chown(theirs, 65534, 65534)
        os.symlink("cudze", self.path("link"))
        for mode in (0o770, 0o777, 0o707):
            os.mkdir(self.path("otwarty%o" % mode))
            os.chmod(self.path("otwarty%o" % mode), mode)
        with open(self.path("plik"), "wb"):
            pass
        cases = [("plik", " nie jest katalogiem."),
            ("link", " jest dowiązaniem: kopie trafiłyby tam, dokąd ono "
                     "prowadzi; trzeba podać sam katalog."),
            ("cudze", " nie należy do administratora (root) ani do "
                      "użytkownika, który uruchomił program: jego właściciel "
                      "mógłby podmienić kopie i dziennik."),
        ] + [("otwarty%o" % mode, " mogą zapisywać inni (grupa albo "
              "wszyscy, bez bitu sticky): każdy z nich mógłby podmienić "
              "kopie i dziennik.") for mode in (0o770, 0o777, 0o707)]
        for backup, why in cases:
            for extra in ((), ("--dry-run",)):
                with self.subTest(backup=backup, extra=extra):
                    self.refused(backup, why, *extra)
        self.assertEqual(os.listdir(theirs), [])

    def test_a_link_named_with_a_closing_separator_is_still_a_link(self):
        # Through the link lies a directory of the running user's alone,
        # which would pass every look of its own: a closing separator
        # must not make the look follow the link.
        os.mkdir(self.path("wlasny"), 0o700)
        os.symlink("wlasny", self.path("link"))
        for backup in ("link/", "link//"):
            with self.subTest(backup=backup):
                self.refused(backup, " jest dowiązaniem: kopie trafiłyby "
                             "tam, dokąd ono prowadzi; trzeba podać sam "
                             "katalog.")
        self.assertEqual(os.listdir(self.path("wlasny")), [])

    def test_a_backup_directory_whose_parent_others_write_in_is_refused(self):
        # Whoever may rename names in the directory above could swap the
        # backup directory for one of theirs after the look: refused, the
        # directory above named, whether the backup directory is there yet
        # or still to be made; under a sticky parent it is taken.
        os.mkdir(self.path("wspolny"))
        os.chmod(self.path("wspolny"), 0o777)
        os.mkdir(self.path(os.path.join("wspolny", "kopie")), 0o700)
        why = (": w katalogu nad nim, %s, mogą zapisywać inni (grupa albo "
               "wszyscy, bez bitu sticky): każdy z nich mógłby podmienić "
               "kopie i dziennik." % self.path("wspolny"))
        for backup in ("kopie", "nowe"):
            with self.subTest(backup=backup):
                self.refused(os.path.join("wspolny", backup), why)
        rc, out = self.repair("--json", "--backup=wspolny/kopie", "--yes",
                              "biuro")
        self.assertEqual(json.loads(out.decode("utf-8"))["error"], {
            "what": "backup_refused", "reason": "writable_by_others",
            "path": self.path("wspolny/kopie"),
            "above": self.path("wspolny")})
        self.assertEqual(rc, FAILED)
        os.chmod(self.path("wspolny"), 0o1777)
        rc, out = self.repair("--backup=" + os.path.join("wspolny", "nowe"),
                              "--yes", "biuro")
        self.assertEqual(rc, DONE, out)
        self.assertEqual(self.contents(self.FILES), self.oracle(self.FILES))

    def test_a_sticky_directory_others_write_in_is_taken(self):
        # As /tmp: others may write in it, but none may remove or rename
        # what is not theirs, so the run's own directory stays its own.
        os.mkdir(self.path("kopie"))
        os.chmod(self.path("kopie"), 0o1777)
        rc, out = self.repair("--backup=kopie", "--yes", "biuro")
        self.assertEqual(rc, DONE, out)
        (run_name,) = self.run_directories()
        run_dir = os.path.join(self.path("kopie"), run_name)
        self.assertEqual(stat.S_IMODE(os.stat(run_dir).st_mode), 0o700)
        self.assertEqual(self.contents(self.FILES), self.oracle(self.FILES))

    def test_a_missing_parent_is_an_error_and_nothing_is_made(self):
        for extra in ((), ("--dry-run",)):
            with self.subTest(extra=extra):
                self.refused(os.path.join("dysk", "kopie"),
                             " nie ma gdzie utworzyć: brak katalogu nad nim "
                             "(literówka? niepodłączony dysk?). Nic nie "
                             "utworzono.", *extra)
                self.assertFalse(os.path.exists(self.path("dysk")))

    def waiting_first_run(self, term):
        term.wait_for(r"Naprawić 2 pliki\? \[t/N\]", "the first run's question")

    def test_a_second_run_on_an_overlapping_tree_is_refused_at_once(self):
        import console_pty
        os.mkdir(self.path("kopie"))
        with console_pty.Terminal(self.repair_exe, ["--backup=kopie", "biuro"],
                                  self.dir, env={"LC_ALL": "C.UTF-8"}) as term:
            self.waiting_first_run(term)
            state = harness.tree_state(self.dir)
            # The same backup: the first run's lock file names it.
            rc, out = self.repair("--backup=kopie", "--yes",
                                  os.path.join("biuro", "a"))
            self.assertEqual(rc, FAILED, out)
            self.assertRegex(out, re.escape(cp852(
                "Błąd: katalog kopii %s jest zajęty przez inne uruchomienie "
                "kprnapraw (proces %d od " % (self.path("kopie"), term.pid)))
                + rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d"
                + re.escape(cp852("). Spróbuj, gdy się skończy.\r\n")) + b"$")
            self.assertTrue(out.startswith(cp852("Błąd")), out)
            # Another backup directory: the trees collide, either way round.
            for backup, tree, busy in (
                    ("kopie2", os.path.join("biuro", "a"), "biuro"),
                    ("kopie3", "biuro", "biuro")):
                with self.subTest(tree=tree):
                    rc, out = self.repair("--backup=" + backup, "--yes", tree)
                    self.assertEqual(out, cp852(
                        "Błąd: katalog %s jest w pracy innej naprawy albo "
                        "cofnięcia (kprnapraw). Spróbuj, gdy się skończy.\r\n"
                        % self.path(busy)))
                    self.assertEqual(rc, FAILED)
            self.assertEqual(harness.tree_state(self.dir), state)
            term.type(b"t\r")
            self.assertEqual(term.finish(), DONE)
        self.assertEqual(self.contents(self.FILES), self.oracle(self.FILES))

    def test_side_by_side_trees_run_at_once(self):
        import console_pty
        with console_pty.Terminal(
                self.repair_exe,
                ["--backup=kopie", os.path.join("biuro", "a"),
                 os.path.join("biuro", "b")],
                self.dir, env={"LC_ALL": "C.UTF-8"}) as term:
            self.waiting_first_run(term)
            os.mkdir(self.path("biuro/c"))
            with open(self.path("biuro/c/2008K880.6"), "wb") as f:
                f.write(ledger(2, month=7, seed=5))
            rc, out = self.repair("--backup=kopie2", "--yes",
                                  os.path.join("biuro", "c"))
            self.assertEqual(rc, DONE, out)
            term.type(b"n\r")
            self.assertEqual(term.finish(), REFUSED)

    def test_a_killed_run_blocks_no_one(self):
        import console_pty
        with console_pty.Terminal(self.repair_exe, ["--backup=kopie", "biuro"],
                                  self.dir, env={"LC_ALL": "C.UTF-8"}) as term:
            self.waiting_first_run(term)
            term.kill()
        # Its backup directory there beforehand: the run holds its lock too.
        os.mkdir(self.path("kopie"))
        with console_pty.Terminal(self.repair_exe, ["--backup=kopie", "biuro"],
                                  self.dir, env={"LC_ALL": "C.UTF-8"}) as term:
            self.waiting_first_run(term)
            term.kill()
            self.assertTrue(os.WIFSIGNALED(term.status))
        rc, out = self.repair("--backup=kopie", "--yes", "biuro")
        self.assertEqual(rc, DONE, out)
        self.assertEqual(self.contents(self.FILES), self.oracle(self.FILES))

    def test_copies_that_do_not_fit_are_refused_with_both_figures(self):
        disk = self.path("dysk")
        os.mkdir(disk)
        p = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs",
                            disk], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
        if p.returncode != 0:
            self.skipTest("a tmpfs cannot be mounted here: %s"
                          % p.stdout.decode(errors="replace").strip())
        self.addCleanup(subprocess.run, ["umount", "-l", disk])
        # Two files of 600 KB that take their whole length on the disk, and
        # one of 900 KiB that is nearly all holes (a smaller hole than a
        # repair refuses): it fits with room to spare.
        big = {b"biuro/a/2008K880.6": ledger(1500, month=7, seed=6),
               b"biuro/b/2008K880.5": ledger(1500, month=7, seed=7)}
        self.put_office(big)
        holes = self.full(b"biuro/c/2008K880.6")
        os.makedirs(os.path.dirname(holes))
        with open(holes, "wb") as f:
            f.write(ledger(1, month=7, seed=8))
            f.truncate(900 << 10)
        needed = sum(os.stat(self.full(name)).st_blocks * 512
                     for name in list(big) + [b"biuro/c/2008K880.6"])
        vfs = os.statvfs(disk)
        free = vfs.f_bavail * vfs.f_frsize
        self.assertGreater(needed, free)
        state = harness.tree_state(self.dir)
        backup = os.path.join("dysk", "kopie")
        rc, out = self.repair("--backup=" + backup, "--yes", "biuro")
        self.assertTrue(out.endswith(cp852(
            "Błąd: za mało miejsca na kopie w %s: potrzeba %d B, wolne: "
            "%d B. Nic nie zmieniono.\r\n" % (self.path(backup), needed,
                                               free))), out)
        self.assertEqual(rc, FAILED)
        self.assertEqual(harness.tree_state(self.dir), state)
        # One of the two full files less, and the rest fits: the holes
        # take no room in the copy either.
        os.unlink(self.full(b"biuro/b/2008K880.5"))
        rc, out = self.repair("--backup=" + backup, "--yes", "biuro")
        self.assertEqual(rc, DONE, out)


@unittest.skipUnless(harness.WINDOWS, "the Windows build only")
class WindowsSharedServer(RepairCase):
    """Two runs on overlapping trees on the Windows build: the first waits
    at its question in the console Wine gives it on a pseudo-terminal,
    while others are tried beside it. A run on the tree above it or below
    it is refused at once, one on a tree beside it runs; a killed run
    blocks no one. Few runs: each start of Wine is slow."""
    FILES = {b"biuro/a/2008K880.6": ledger(2, month=7, seed=3),
             b"biuro/a/stare/2008K880.5": ledger(3, month=7, seed=4),
             b"biuro/b/2008K880.6": ledger(2, month=7, seed=5)}

    def setUp(self):
        super().setUp()
        self.put_office(self.FILES)

    def repaired(self, relatives):
        """The office with `relatives` re-stamped, the rest as it was."""
        expected = dict(self.FILES)
        for relative in relatives:
            expected[relative] = restamped(self.FILES[relative],
                                           *period_of(relative))
        return expected

    def first_run(self, term):
        term.wait_for(r"pliki\? \[t/N\]", "the first run's question")

    def test_overlapping_trees_are_refused_and_one_beside_runs(self):
        import console_pty
        from test_windows import windows_path
        os.mkdir(self.path("kopie"))
        with console_pty.Terminal(
                self.repair_exe, ["--backup=kopie", os.path.join("biuro", "a")],
                self.dir, env={"LC_ALL": "C.UTF-8"}) as term:
            self.first_run(term)
            state = self.state_but_lock()
            # The same backup: the first run's lock file names it.
            rc, out = self.repair("--backup=kopie", "--yes",
                                  os.path.join("biuro", "b"))
            self.assertEqual(rc, FAILED, out)
            self.assertRegex(out, re.escape(cp852(
                "Błąd: katalog kopii %s jest zajęty przez inne uruchomienie "
                "kprnapraw (proces " % windows_path(self.path("kopie"))))
                + rb"\d+ od \d{4}-\d\d-\d\d \d\d:\d\d:\d\d"
                + re.escape(cp852("). Spróbuj, gdy się skończy.\r\n")) + b"$")
            # Other backups: the tree above and the one below collide, each
            # on the directory the other holds.
            for backup, tree, busy in (
                    ("kopie2", "biuro", "biuro"),
                    ("kopie3", os.path.join("biuro", "a", "stare"),
                     os.path.join("biuro", "a"))):
                with self.subTest(tree=tree):
                    rc, out = self.repair("--backup=" + backup, "--yes", tree)
                    self.assertEqual(out, cp852(
                        "Błąd: katalog %s jest w pracy innej naprawy albo "
                        "cofnięcia (kprnapraw). Spróbuj, gdy się skończy.\r\n"
                        % windows_path(self.path(busy))))
                    self.assertEqual(rc, FAILED)
            self.assertEqual(self.state_but_lock(), state)
            # Beside it: runs, and so does the first, answered.
            rc, out = self.repair("--backup=kopie4", "--yes",
                                  os.path.join("biuro", "b"))
            self.assertEqual(rc, DONE, out)
            term.type(b"t\r")
            self.assertEqual(term.finish(), DONE, term.screen.text())
        self.assertEqual(self.contents(self.FILES), self.repaired(self.FILES))

    def test_a_killed_run_blocks_no_one(self):
        import console_pty
        os.mkdir(self.path("kopie"))
        with console_pty.Terminal(self.repair_exe, ["--backup=kopie", "biuro"],
                                  self.dir, env={"LC_ALL": "C.UTF-8"}) as term:
            self.first_run(term)
            # Held while it lives...
            rc, out = self.repair("--backup=kopie2", "--yes",
                                  os.path.join("biuro", "a"))
            self.assertEqual(rc, FAILED, out)
            term.kill()
        # ... and let go with it, the backup's lock as well.
        rc, out = self.repair("--backup=kopie", "--yes",
                              os.path.join("biuro", "a"))
        self.assertEqual(rc, DONE, out)
        self.assertEqual(self.contents(self.FILES), self.repaired(
            [b"biuro/a/2008K880.6", b"biuro/a/stare/2008K880.5"]))


class Question(RepairCase):
    """On a terminal the plan ends with a question (under Wine, in the
    console the terminal gives the program)."""

    def test_answered_yes_and_no(self):
        import console_pty
        files = {b"biuro/a/2008K880.6": ledger(2, month=7, seed=1),
                 b"biuro/b/2008K880.6": ledger(3, month=5, seed=2)}
        expected = self.oracle(files)
        for answer, repaired in ((b"n\r", False), (b"T\r", True)):
            with self.subTest(answer=answer):
                self.put_office(files)
                state = harness.tree_state(self.dir)
                with console_pty.Terminal(
                        self.repair_exe, ["--backup=kopie", "biuro"],
                        self.dir, env={"LC_ALL": "C.UTF-8"}) as term:
                    term.wait_for(r"Naprawić 2 pliki\? \[t/N\]",
                                  "the question")
                    term.type(answer)
                    code = term.finish()
                lines = term.screen.lines()
                if repaired:
                    self.assertIn("Naprawiono " + SEP.join(("biuro", "b",
                                                           "2008K880.6")),
                                  lines)
                    self.assertEqual(code, DONE)
                    self.assertEqual(self.contents(files), expected)
                else:
                    self.assertEqual(lines[-1], "Nic nie zmieniono.")
                    self.assertEqual(code, REFUSED)
                    self.assertEqual(harness.tree_state(self.dir), state)

    def test_a_file_locked_while_the_question_waits_is_passed_over(self):
        """Another program takes a planned file for itself while the
        question waits: when its turn comes it is passed over with its
        reason, as one held before the plan is, and the run goes on with
        the next file."""
        import console_pty
        files = {b"biuro/a/2008K880.6": ledger(2, month=7, seed=1),
                 b"biuro/b/2008K880.6": ledger(3, month=5, seed=2),
                 b"biuro/c/2008K880.6": ledger(2, month=8, seed=3)}
        locked = b"biuro/b/2008K880.6"
        self.put_office(files)
        expected = self.oracle(files)
        expected[locked] = files[locked]
        with console_pty.Terminal(
                self.repair_exe, ["--backup=kopie", "biuro"],
                self.dir, env={"LC_ALL": "C.UTF-8"}) as term:
            term.wait_for(r"Naprawić 3 pliki\? \[t/N\]", "the question")
            self.hold_alone(locked)
            term.type(b"t\r")
            code = term.finish()
        name = {f: SEP.join(os.fsdecode(f).split("/")) for f in files}
        told = ["Naprawiono " + name[b"biuro/a/2008K880.6"],
                "Pomijam %s: plik jest zablokowany przez inny program "
                "(I/O error 32)." % name[locked],
                "Naprawiono " + name[b"biuro/c/2008K880.6"],
                "",
                "Plików naprawionych:                2",
                "Plików pominiętych:                 1"]
        lines = term.screen.lines()
        if harness.WINDOWS:
            # Wine's console breaks a line at its last column, and a blank
            # there is lost: compared without the blanks.
            def squeezed(text):
                return "".join(text.split())
            self.assertIn(squeezed("".join(told)),
                          squeezed("".join(lines)))
        else:
            at = lines.index(told[0])
            self.assertEqual(lines[at:at + len(told)], told)
        self.assertEqual(code, REFUSED)
        self.assertEqual(self.contents(files), expected)
        (run_name,) = self.run_directories()
        lines = read_journal(os.path.join(self.path("kopie"), run_name,
                                          "journal.jsonl"))
        mine = [l for l in lines if l.get("path", "").endswith(name[locked])]
        self.assertEqual([l["step"] for l in mine], ["planned", "refused"])
        self.assertEqual(mine[1]["reason"], "locked")
        self.assertNotIn("perstam_exit_code", mine[1])

    def test_the_count_and_its_noun_agree(self):
        """The question's noun takes the form its count asks for: 1 plik,
        2 pliki, 5 plików; the plan's lines say the same either way."""
        import console_pty
        for count, question in ((1, "Naprawić 1 plik? [t/N] "),
                                (2, "Naprawić 2 pliki? [t/N] "),
                                (5, "Naprawić 5 plików? [t/N] ")):
            with self.subTest(count=count):
                shutil.rmtree(self.path("biuro"), ignore_errors=True)
                files = {("biuro/k%d/2008K880.6" % i).encode():
                         ledger(1, month=7, seed=i) for i in range(count)}
                self.put_office(files)
                with console_pty.Terminal(
                        self.repair_exe, ["--backup=kopie", "biuro"],
                        self.dir, env={"LC_ALL": "C.UTF-8"}) as term:
                    term.wait_for(r"\[t/N\]", "the question")
                    term.type(b"n\r")
                    code = term.finish()
                lines = term.screen.lines()
                self.assertIn(question + "n", lines)
                self.assertIn("Plików do naprawy:                  %d"
                              % count, lines)
                self.assertEqual(lines[-1], "Nic nie zmieniono.")
                self.assertEqual(code, REFUSED)
                self.assertEqual(self.contents(files), files)


@POSIX_ONLY
class Killed(RepairCase):
    """The repair killed (SIGKILL, perstam with it) at chosen moments of a
    real run: after the journal's k-th line, in the middle of a backup
    copy, in the middle of perstam's work on a file. Whatever the moment,
    each file is as it was, repaired, or half re-stamped (its dates old or
    new, nothing else changed); each backup the journal names is whole;
    a second run finishes the job and the undo of the first restores what
    it had done. The moment is chosen by waiting for the journal, the
    backup or the file itself to show it; the verdict never rests on a
    time."""
    ENTRIES = 2000
    KILLS = 15
    LIMIT = 120  # seconds any run may take before the test gives up

    def setUp(self):
        super().setUp()
        self.files = {
            ("biuro/klient%d/%04dK880.%d" % (i, 2008 + i % 2, month))
            .encode(): ledger(self.ENTRIES, month=month % 12 + 1,
                              year=2008 + i % 2, seed=100 * i)
            for i, month in enumerate((1, 4, 6, 9, 11, 12))}
        self.expected = self.oracle(self.files)
        # The journal's lines of a whole run: started, one planned a
        # file, then backed up, re-stamped and checked a file.
        self.lines = 1 + 4 * len(self.files)

    def start(self):
        return subprocess.Popen(
            [self.repair_exe, "--backup=kopie", "--yes", "biuro"],
            cwd=self.dir, env=dict(os.environ, **C),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            start_new_session=True)

    def wait(self, proc, reached, what):
        """Polls `reached()` until it holds (True) or the run ends (False);
        fails after LIMIT seconds."""
        deadline = time.monotonic() + self.LIMIT
        while not reached():
            if proc.poll() is not None:
                return False
            if time.monotonic() > deadline:
                proc.kill()
                self.fail("the run never reached " + what)
            time.sleep(0.0005)
        return True

    def journal(self):
        """The first run's journal, or None before it exists."""
        kopie = self.path("kopie")
        runs = sorted(os.listdir(kopie)) if os.path.isdir(kopie) else []
        path = runs and os.path.join(kopie, runs[0], "journal.jsonl")
        return path if path and os.path.exists(path) else None

    def journal_lines(self):
        path = self.journal()
        if path is None:
            return []
        with open(path, "rb") as f:
            return f.read().split(b"\n")[:-1]

    def kill_at(self, rnd):
        """Starts a run and kills it at a moment chosen by `rnd`; returns
        what moment it was."""
        names = list(self.files)
        proc = self.start()
        kind = rnd.choice(("line", "backup", "perstam"))
        if kind == "line":
            k = rnd.randrange(1, self.lines + 1)
            what = "journal line %d" % k
            hit = self.wait(proc, lambda: len(self.journal_lines()) >= k,
                            what)
        elif kind == "backup":
            j = rnd.randrange(len(names))
            backup = os.path.relpath(names[j], b"biuro")
            what = "the backup of file %d" % j

            def copying():
                path = self.journal()
                if path is None:
                    return False
                copy = os.path.join(os.path.dirname(path).encode(),
                                    b"biuro", backup)
                return os.path.exists(copy)
            hit = self.wait(proc, copying, what)
        else:
            j = rnd.randrange(len(names))
            entry = rnd.randrange(1, self.ENTRIES * 4 // 5)
            what = "entry %d of file %d re-stamped" % (entry, j)
            at = entry * ENTRY_SIZE + DATE_OFFSETS[0]
            new = self.expected[names[j]][at:at + 4]
            with open(self.full(names[j]), "rb") as f:
                hit = self.wait(proc, lambda: os.pread(f.fileno(), 4, at)
                                == new, what)
        self.kill_group(proc)
        return what if hit else what + " (the run ended first)"

    def kill_group(self, proc):
        """Kills the run and the perstam it started, and waits until each
        has ended: perstam is not our child, and until it has gone its
        lock on the file would keep the next run out of it."""
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait(timeout=self.LIMIT)
        deadline = time.monotonic() + self.LIMIT
        while any(group_alive(proc.pid)):
            self.assertLess(time.monotonic(), deadline, "a killed run lives")
            time.sleep(0.01)

    def kill_undo(self, journal, more):
        """Starts an undo of `journal` and kills it once it has written
        `more` lines to it."""
        start = len(self.journal_lines())
        proc = subprocess.Popen(
            [self.repair_exe, "--undo=" + journal], cwd=self.dir,
            env=dict(os.environ, **C), stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, start_new_session=True)
        hit = self.wait(proc, lambda: len(self.journal_lines())
                        >= start + more, "undo line %d" % more)
        self.kill_group(proc)
        print("  undo killed at its line %d%s" % (
            more, "" if hit else " (it ended first)"), file=sys.stderr)

    def check_after_kill(self):
        lines = [json.loads(line) for line in self.journal_lines()]
        backed = {}
        for line in lines:
            if line["step"] == "backed_up":
                relative = os.path.relpath(line["path"].encode(), self.bdir)
                backed[relative] = line
                with open(os.path.join(os.path.dirname(self.journal()),
                                       line["backup"]), "rb") as f:
                    copy = f.read()
                self.assertEqual(copy, self.files[relative], relative)
                self.assertEqual(line["sha256"], sha(copy))
        # A step the journal tells of has been done.
        told = {os.path.relpath(line["path"].encode(), self.bdir)
                for line in lines if line["step"] in ("restamped", "checked")}
        half = 0
        for relative, data in self.contents(self.files).items():
            if relative in told:
                self.assertEqual(data, self.expected[relative], relative)
            original, new = self.files[relative], self.expected[relative]
            if data == original:
                continue
            # Touched: its original is in a backup the journal names.
            self.assertIn(relative, backed)
            if data != new:
                half += 1
                self.assertTrue(only_dates_differ(data, original, new),
                                relative)
        return lines, backed, half

    def test_killed_at_chosen_moments(self):
        seed = int(os.environ.get("KILL_SEED", random.randrange(1 << 30)))
        print("\nkill test seed: %d (KILL_SEED=%d repeats it)"
              % (seed, seed), file=sys.stderr)
        rnd = random.Random(seed)
        half_done = 0
        for n in range(self.KILLS):
            for top in ("biuro", "kopie"):
                shutil.rmtree(self.path(top), True)
            self.put_office(self.files)
            what = self.kill_at(rnd)
            with self.subTest(kill=n, moment=what):
                lines, backed, half = self.check_after_kill()
                half_done += half
                print("kill %d at %s: %d journal lines, %d backed up, "
                      "%d half re-stamped" % (n, what, len(lines),
                                              len(backed), half),
                      file=sys.stderr)
                first = self.journal()
                # A second run finishes the job.
                rc, _ = self.repair("--backup=kopie", "--yes", "biuro")
                self.assertEqual(rc, DONE)
                self.assertEqual(self.contents(self.files), self.expected)
                if first is None:
                    continue
                # The first run's undo puts back what it had touched; what
                # the second run alone repaired stays repaired. An undo
                # killed half-way is finished by the next one.
                if backed and rnd.randrange(2):
                    self.kill_undo(first, rnd.randrange(1, 2 * len(backed)))
                rc, out = self.repair("--undo=" + first)
                self.assertEqual(rc, DONE, out)
                want = {relative: self.files[relative] if relative in backed
                        else self.expected[relative]
                        for relative in self.files}
                self.assertEqual(self.contents(self.files), want)
        print("half re-stamped files met: %d" % half_done, file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
