"""kprnapraw run as root on a tree that another account may write: that
account (nobody here) works beside the run, woken by the kernel's own
notice of what the run does (inotify), never by a clock, and swaps names
under it: the ledger for a link after it was backed up, a client's
directory for a link to a root-only directory, a subdirectory for a link
while the tree is walked. Whatever it does, the root-only file the links
lead to is never re-stamped, copied or written.

And the kernel's own guard: once a repair is under way, a write outside
the trees and the backup is refused even from the program's own code."""
import json
import os
import shutil
import stat
import subprocess
import sys
import unittest

import harness
from harness import cp852, ledger
from test_repair import C, RepairCase, DONE, FAILED, REFUSED, read_journal
from test_scan import landlock_abi

NOBODY = 65534
# An interpreter nobody may run (the one running the tests may lie under
# /root).
PYTHON = next((p for p in ("/usr/bin/python3", sys.executable)
               if os.access(p, os.X_OK)), sys.executable)
ROOT_RUN = unittest.skipIf(
    harness.WINDOWS or harness.RUNNER or os.geteuid() != 0,
    "a root run of the Linux build against an unprivileged account")

# The swapper, run as nobody. It watches with inotify, says "ready" once
# its watch is in place, and on the awaited event swaps, atomically where
# a name is exchanged (renameat2 with RENAME_EXCHANGE). Once its input
# ends (the test closes it when the run is over, or the test is gone) it
# takes the events already queued, which are all the run made, and if the
# awaited one is not among them says "not swapped" and ends.
SWAPPER = r'''
import ctypes, os, select, struct, sys
libc = ctypes.CDLL(None, use_errno=True)
IN_ACCESS, IN_CLOSE_NOWRITE = 0x1, 0x10
AT_FDCWD, RENAME_EXCHANGE = -100, 2
mode, watched, name, count, place, target = sys.argv[1:7]
count = int(count)
fd = libc.inotify_init()
mask = IN_ACCESS if mode == "walk" else IN_CLOSE_NOWRITE
if libc.inotify_add_watch(fd, watched.encode(), mask) < 0:
    sys.exit("watch: %d" % ctypes.get_errno())
print("ready", flush=True)
seen = 0
over = False
while seen < count:
    ready, _, _ = select.select([fd] if over else [fd, 0], [], [],
                                0 if over else None)
    if fd not in ready:
        if over:
            print("not swapped", flush=True)
            sys.exit(0)
        over = not os.read(0, 1)
        continue
    data = os.read(fd, 65536)
    at = 0
    while at < len(data):
        wd, m, cookie, length = struct.unpack_from("iIII", data, at)
        got = data[at + 16:at + 16 + length].rstrip(b"\0").decode()
        at += 16 + length
        if got == name:
            seen += 1
link = os.path.join(os.path.dirname(place), ".swap")
os.symlink(target, link)
if mode == "ledger":
    os.rename(link, place)
else:
    if libc.renameat2(AT_FDCWD, link.encode(), AT_FDCWD, place.encode(),
                      RENAME_EXCHANGE) != 0:
        sys.exit("exchange: %d" % ctypes.get_errno())
print("swapped", flush=True)
'''


def nobodys_helper(case, script, args, word, name):
    """The Python script run as nobody, ended with the case, once it said
    `word`: the attacker's hands."""
    p = harness.helper(case, [PYTHON, "-I", script] + list(args),
                       user=NOBODY, group=NOBODY, extra_groups=[],
                       stdout=subprocess.PIPE, stdin=subprocess.PIPE,
                       cwd="/")
    case.assertEqual(word, harness.line_within(case, p.stdout, name))
    return p


@ROOT_RUN
class SharedServer(RepairCase):
    def setUp(self):
        super().setUp()
        os.chmod(self.dir, 0o755)
        # Another client's ledger, root's alone, outside the tree: a copied
        # month a re-stamp would change.
        self.secret_dir = self.path("tajne")
        os.mkdir(self.secret_dir, 0o700)
        self.secret = os.path.join(self.secret_dir, "2008K880.6")
        self.secret_data = ledger(3, month=7, seed=77)
        with open(self.secret, "wb") as f:
            f.write(self.secret_data)
        os.chmod(self.secret, 0o600)
        self.script = self.path("swapper.py")
        with open(self.script, "w") as f:
            f.write(SWAPPER)
        os.chmod(self.script, 0o644)

    def nobodys(self, relative, data=None):
        """A directory (or, with data, a file) of the tree, nobody's."""
        path = self.path(relative)
        if data is None:
            os.makedirs(path, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        os.chown(path, NOBODY, NOBODY)
        return path

    def swapper(self, *args):
        # Ended with the test whatever happens: it may wait for an event a
        # run no longer makes.
        return nobodys_helper(self, self.script, args, b"ready\n", "swapper")

    def swapped(self, p, out):
        """Whether the swapper swapped during the run just over: told
        once it has taken what the run made."""
        p.stdin.close()
        self.assertEqual(b"swapped\n",
                         harness.line_within(self, p.stdout, "swapper"), out)

    def assertSecretUntouched(self):
        with open(self.secret, "rb") as f:
            self.assertEqual(self.secret_data, f.read(),
                             "the root-only ledger was re-stamped")
        kopie = self.path("kopie")
        for root, _, files in os.walk(kopie):
            for name in files:
                with open(os.path.join(root, name), "rb") as f:
                    self.assertNotEqual(self.secret_data, f.read(),
                                        "the root-only ledger was copied")

    def test_ledger_swapped_for_a_link_after_its_backup(self):
        self.nobodys("biuro")
        self.nobodys("biuro/a")
        ledger_path = self.nobodys("biuro/a/2008K880.6",
                                   ledger(2, month=7, seed=5))
        # The plan reads the file once, the backup once: then the swap.
        p = self.swapper("ledger", self.path("biuro/a"), "2008K880.6", "2",
                         ledger_path, self.secret)
        rc, out = self.repair("--backup=kopie", "--yes", "biuro")
        self.swapped(p, out)
        self.assertSecretUntouched()
        # Refused, or done with before the swap: never stopped.
        self.assertIn(rc, (DONE, REFUSED), out)

    def test_client_directory_swapped_for_a_link_before_its_backup(self):
        self.nobodys("biuro")
        self.nobodys("biuro/a")
        self.nobodys("biuro/a/2008K880.6", ledger(2, month=7, seed=5))
        # Once the plan has read the file, the client's directory becomes
        # a link to the root-only one, which holds a file of that name.
        p = self.swapper("client", self.path("biuro/a"), "2008K880.6", "1",
                         self.path("biuro/a"), self.secret_dir)
        rc, out = self.repair("--backup=kopie", "--yes", "biuro")
        self.swapped(p, out)
        self.assertSecretUntouched()
        # Refused, or done with before the swap: never stopped.
        self.assertIn(rc, (DONE, REFUSED), out)

    def test_subdirectory_exchanged_with_a_link_during_the_walk(self):
        self.nobodys("biuro")
        for n in range(300):
            self.nobodys("biuro/k%03d" % n)
            self.nobodys("biuro/k%03d/2008K880.6" % n,
                         ledger(1, month=6, seed=n))
        # As soon as the tree's top is listed, its last client becomes a
        # link to the root-only directory, before the walk reaches it.
        p = self.swapper("walk", self.path("biuro"), "", "1",
                         self.path("biuro/k299"), self.secret_dir)
        rc, out = self.repair("--backup=kopie", "--yes", "biuro")
        self.swapped(p, out)
        self.assertSecretUntouched()

    def as_nobody(self, code):
        """Runs the Python `code` as nobody, as staff would by hand."""
        subprocess.run([PYTHON, "-I", "-c", code], user=NOBODY, group=NOBODY,
                       extra_groups=[], stdin=subprocess.DEVNULL, cwd="/",
                       check=True, timeout=60)

    def test_undo_through_a_client_directory_swapped_for_a_link(self):
        # After an honest repair, the client's directory becomes a link to
        # the root-only one, whose file of that name holds the very bytes
        # the run left: the undo must not put the copy back over it, and
        # goes on with the next client. An older journal names no file's
        # identity, so that only the way to the file can tell.
        self.nobodys("biuro")
        for client in ("a", "b"):
            self.nobodys("biuro/" + client)
            self.nobodys("biuro/%s/2008K880.6" % client,
                         ledger(2, month=7, seed=ord(client)))
        other = self.path("biuro/b/2008K880.6")
        with open(other, "rb") as f:
            other_original = f.read()
        rc, out = self.repair("--backup=kopie", "--yes", "biuro")
        self.assertEqual(DONE, rc, out)
        (run,) = [n for n in os.listdir(self.path("kopie"))
                  if n != "kprnapraw.lock"]
        journal = os.path.join(self.path("kopie"), run, "journal.jsonl")
        with open(journal, "rb") as f:
            honest = f.read()
        path = next(l["path"] for l in read_journal(journal)
                    if l["step"] == "backed_up" and "/a/" in l["path"])
        with open(path, "rb") as f:
            repaired = f.read()
        with open(self.secret, "wb") as f:
            f.write(repaired)
        client = self.path("biuro/a")
        self.as_nobody("import os; os.rename(%r, %r); os.symlink(%r, %r)"
                       % (client, client + ".old", self.secret_dir, client))
        older = b"".join(
            (json.dumps({k: v for k, v in json.loads(line).items()
                         if k != "identity"}) + "\n").encode()
            for line in honest.splitlines())
        for what, text in (("a journal naming identities", honest),
                           ("an older journal naming none", older)):
            with self.subTest(what):
                with open(journal, "wb") as f:
                    f.write(text)
                rc, out = self.repair("--undo=" + journal)
                self.assertIn(cp852(
                    "Pomijam %s: pod tą nazwą jest teraz dowiązanie albo "
                    "inny plik niż w planie.\r\n" % path), out)
                self.assertEqual(REFUSED, rc, out)
                with open(self.secret, "rb") as f:
                    self.assertEqual(repaired, f.read(),
                                     "the root-only file was written over")
                # It went on with the other client.
                self.assertIn(cp852("Przywrócono %s\r\n"
                                    % os.path.realpath(other)), out)
                with open(other, "rb") as f:
                    self.assertEqual(other_original, f.read())
                # That client repaired again, as the run left it, for the
                # next case.
                rc, out = self.repair("--backup=kopie2", "--yes", "biuro/b")
                self.assertEqual(DONE, rc, out)


    def test_perstams_own_directory_names_taken_first(self):
        # The run is given a process number anyone can foresee (1, in a
        # namespace of its own), and nobody makes in the client's folder
        # every name perstam's own directory could once take for it: the
        # run still repairs the file, and leaves nobody's directories as
        # they were.
        self.nobodys("biuro")
        self.nobodys("biuro/a")
        original = ledger(2, month=7, seed=9)
        ledger_path = self.nobodys("biuro/a/2008K880.6", original)
        folder = self.path("biuro/a")
        self.as_nobody(
            "import os\n"
            "for n in range(1, 1000):\n"
            "    os.mkdir(os.path.join(%r, '.kprnapraw-perstam-1-%%d' %% n))"
            % folder)
        # With a /proc of its own: a program that looks itself up there by
        # its number (a sanitizer's leak check in perstam) finds itself.
        cmd = ["unshare", "--pid", "--fork", "--mount-proc"
               ] + harness.command(
            ["--backup=kopie", "--yes", "biuro"], self.repair_exe)
        p = subprocess.run(cmd, cwd=self.dir, stdout=subprocess.PIPE,
                           stdin=subprocess.DEVNULL, timeout=120)
        out = p.stdout
        self.assertEqual(DONE, p.returncode, out)
        with open(ledger_path, "rb") as f:
            self.assertEqual(harness.restamped(original, 6, 2008), f.read())
        left = sorted(n for n in os.listdir(folder)
                      if n.startswith(".kprnapraw-perstam-"))
        self.assertEqual(999, len(left))
        for name in left:
            self.assertEqual(NOBODY,
                             os.lstat(os.path.join(folder, name)).st_uid)


# The holder, run as nobody: takes flock on each "ex:PATH" or "sh:PATH"
# (a directory or a file it may read), first making each "make:PATH" a
# file of its own with words a run would leave; says "held", and holds
# them till its input ends.
HOLDER = r'''
import fcntl, os, sys
held = []
for arg in sys.argv[1:]:
    how, path = arg.split(":", 1)
    if how == "make":
        with open(path, "w") as f:
            f.write("666 od 2008-06-15 12:34:56\n")
        how = "ex"
    fd = os.open(path, os.O_RDONLY)
    fcntl.flock(fd, (fcntl.LOCK_EX if how == "ex" else fcntl.LOCK_SH)
                | fcntl.LOCK_NB)
    held.append(fd)
print("held", flush=True)
sys.stdin.read()
'''


@ROOT_RUN
class LocksOthersCannotHold(RepairCase):
    """A staff account that may only read a directory takes flock on it,
    on the tree, on a directory above it, or makes the backup directory's
    lock file first in a backup directory it may write (sticky): root's
    repair and its undo go ahead all the same, and what nobody made is
    left as it was. Two runs of root's still keep each other out (the
    overlapping trees of test_repair)."""
    FILES = {b"biuro/a/2008K880.6": ledger(2, month=7, seed=3)}

    def setUp(self):
        super().setUp()
        os.chmod(self.dir, 0o755)
        self.put_office(self.FILES)
        for d in ("biuro", "biuro/a"):
            os.chmod(self.path(d), 0o755)
        self.script = self.path("holder.py")
        with open(self.script, "w") as f:
            f.write(HOLDER)
        os.chmod(self.script, 0o644)

    def held_by_nobody(self, *what):
        return nobodys_helper(self, self.script, what, b"held\n", "holder")

    def repaired_and_undone(self, backup):
        rc, out = self.repair("--backup=" + backup, "--yes", "biuro")
        self.assertEqual(rc, DONE, out)
        self.assertEqual(self.contents(self.FILES), self.oracle(self.FILES))
        (run,) = [n for n in os.listdir(self.path(backup))
                  if n != "kprnapraw.lock"]
        journal = os.path.join(self.path(backup), run, "journal.jsonl")
        rc, out = self.repair("--undo=" + journal)
        self.assertEqual(rc, DONE, out)
        self.assertEqual(self.contents(self.FILES), self.FILES)

    def test_a_directory_held_by_a_reader_stops_no_run(self):
        for held in (["ex:" + self.dir], ["ex:" + self.path("biuro")],
                     ["sh:" + self.path("biuro")],
                     ["ex:" + self.path("biuro/a"), "ex:" + self.dir]):
            with self.subTest(held=held):
                holder = self.held_by_nobody(*held)
                self.repaired_and_undone("kopie%d" % len(
                    os.listdir(self.dir)))
                # Let go before the next case takes its own.
                holder.stdin.close()
                holder.wait(timeout=harness.HELPER_LIMIT)

    def test_a_lock_place_another_made_first_is_refused(self):
        # An account that is not root keeps its locks in /tmp: one that
        # another account made first under its name is never used, and
        # the run says whose it is not, before anything.
        uid = 60000 + os.getpid() % 5000
        place = "/tmp/kprnapraw-%d" % uid
        self.addCleanup(shutil.rmtree, place, ignore_errors=True)
        subprocess.run([PYTHON, "-I", "-c", "import os; os.mkdir(%r, 0o700)"
                        % place], user=NOBODY, group=NOBODY, extra_groups=[],
                       stdin=subprocess.DEVNULL, cwd="/", check=True,
                       timeout=60)
        for root, dirs, files in os.walk(self.path("biuro")):
            for name in dirs + files:
                os.chown(os.path.join(root, name), uid, uid)
        os.chown(self.path("biuro"), uid, uid)
        state = harness.tree_state(self.dir)
        p = subprocess.run(harness.command(
            ["--backup=" + self.path("kopie"), "--yes", self.path("biuro")],
            self.repair_exe), user=uid, group=uid, extra_groups=[],
            cwd="/", env=C, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
            timeout=60)
        self.assertTrue(p.stdout.endswith(cp852(
            "Błąd: katalog blokad %s nie należy tylko do użytkownika, który "
            "uruchomił program (ma być jego katalogiem 0700, nie "
            "dowiązaniem): ktoś inny mógłby trzymać blokady napraw.\r\n"
            % place)), p.stdout)
        self.assertEqual(p.returncode, FAILED)
        self.assertEqual(harness.tree_state(self.dir), state)
        self.assertEqual(os.listdir(place), [])

    def test_a_lock_file_made_first_in_a_sticky_backup_stands_for_nothing(self):
        kopie = self.path("kopie")
        os.mkdir(kopie)
        os.chmod(kopie, 0o1777)
        lock = os.path.join(kopie, "kprnapraw.lock")
        self.held_by_nobody("make:" + lock)
        self.repaired_and_undone("kopie")
        self.assertEqual(os.lstat(lock).st_uid, NOBODY)
        with open(lock, "rb") as f:
            self.assertEqual(f.read(), b"666 od 2008-06-15 12:34:56\n")


    def root_of_its_own(self):
        """A root directory for a run of its own (chroot, in a mount
        namespace of its own with /proc and /dev): the programs and the libraries
        they load, an office, and /run for the lock place. Holding the
        system's own "/" would stop every other test on the machine."""
        top = self.path("korzen")
        for d in ("bin", "run", "proc", "dev", "srv"):
            os.makedirs(os.path.join(top, d))
        exes = [self.repair_exe,
                os.path.join(os.path.dirname(self.repair_exe),
                             os.path.basename(harness.EXE))]
        for exe in exes:
            shutil.copy2(exe, os.path.join(top, "bin"))
            listed = subprocess.run(["ldd", exe], stdout=subprocess.PIPE,
                                    check=True).stdout.decode()
            for line in listed.splitlines():
                lib = next((w for w in line.split() if w.startswith("/")),
                           None)
                if lib:
                    where = os.path.join(top, lib.lstrip("/"))
                    os.makedirs(os.path.dirname(where), exist_ok=True)
                    shutil.copy2(lib, where)
        office = os.path.join(top, "srv", "biuro", "a")
        os.makedirs(office)
        with open(os.path.join(office, "2008K880.6"), "wb") as f:
            f.write(ledger(2, month=7, seed=3))
        for root, dirs, _ in os.walk(top):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o755)
        os.chmod(top, 0o755)
        return top

    def test_the_root_directory_held_by_a_reader_stops_no_run(self):
        top = self.root_of_its_own()
        self.held_by_nobody("ex:" + top)
        chrooted = ["unshare", "--mount", "--propagation", "private", "--",
                    "sh", "-c",
                    'mount --bind /proc "$0/proc" && '
                    'mount --bind /dev "$0/dev" && exec chroot "$0" "$@"',
                    top, "/bin/" + os.path.basename(self.repair_exe)]
        for args in (["--backup=/srv/kopie", "--yes", "/srv/biuro"],
                     ["--undo=JOURNAL"]):
            with self.subTest(args=args[0]):
                if args == ["--undo=JOURNAL"]:
                    (run,) = os.listdir(os.path.join(top, "srv", "kopie"))
                    args = ["--undo=/srv/kopie/%s/journal.jsonl" % run]
                p = subprocess.run(chrooted + args, env=C,
                                   stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE,
                                   stdin=subprocess.DEVNULL, timeout=120)
                self.assertEqual(p.returncode, DONE, p.stdout + p.stderr)
        with open(os.path.join(top, "srv", "biuro", "a", "2008K880.6"),
                  "rb") as f:
            self.assertEqual(f.read(), ledger(2, month=7, seed=3))

# A run directory named after every run of ours (its name's start the
# latest a name can tell), as a staff account plants it.
PLANTED = "99991231-235959"
NOT_OURS = " należy do innego użytkownika niż root i uruchamiający."


@ROOT_RUN
class PlantedRuns(RepairCase):
    """A backup directory others may write in (sticky, as /tmp): a staff
    account plants a run directory named as a later run, its journal a
    copy of root's run (claiming its files), a FIFO, or 15 TiB of holes.
    The undo passes it over with words and puts the files back; --runs
    tells it as a journal refused, never as a finished run, and ends;
    --verify refuses it. Every read ends, bounded by what is on the disk:
    so does one of a journal of root's own with a hole of 15 TiB."""
    FILES = {b"biuro/a/2008K880.6": ledger(2, month=7, seed=3)}

    def setUp(self):
        super().setUp()
        os.chmod(self.dir, 0o755)
        self.put_office(self.FILES)
        self.kopie = self.path("kopie")
        os.mkdir(self.kopie)
        os.chmod(self.kopie, 0o1777)
        rc, out = self.repair("--backup=kopie", "--yes", "biuro")
        self.assertEqual(rc, DONE, out)
        (self.run_name,) = os.listdir(self.kopie)
        self.journal = os.path.join(self.kopie, self.run_name,
                                    "journal.jsonl")
        with open(self.journal, "rb") as f:
            self.honest = f.read()
        self.planted = os.path.join(self.kopie, PLANTED, "journal.jsonl")

    def later_copy(self):
        """Root's journal as a later run would have written it, had it
        backed up each file from another state: an undo of root's run is
        sent to undo that one first."""
        lines = [json.loads(l) for l in self.honest.splitlines()]
        for line in lines:
            if line["step"] == "backed_up":
                line["sha256"] = "0" * 64
        return b"".join(json.dumps(l).encode() + b"\n" for l in lines)

    def plant(self, how):
        """The later run's directory, nobody's, its journal as `how`."""
        code = ("import os\n"
                "os.mkdir(%r)\n" % os.path.dirname(self.planted))
        if how == "copy":
            code += "open(%r, 'wb').write(%r)\n" % (self.planted,
                                                     self.later_copy())
        elif how == "fifo":
            code += "os.mkfifo(%r)\n" % self.planted
        else:
            code += "open(%r, 'wb').truncate(15 << 40)\n" % self.planted
        subprocess.run([PYTHON, "-I", "-c", code], user=NOBODY, group=NOBODY,
                       extra_groups=[], stdin=subprocess.DEVNULL, cwd="/",
                       check=True, timeout=60)

    def test_a_planted_later_run_is_passed_over_by_the_undo(self):
        for how in ("copy", "fifo", "holes"):
            with self.subTest(how=how):
                self.plant(how)
                for extra in (("--dry-run", "--json"), ()):
                    rc, out = self.repair("--undo=" + self.journal, *extra)
                    if extra:
                        doc = json.loads(out)
                        self.assertEqual(doc["untrusted_later_runs"], [
                            {"reason": "owner", "journal": self.planted,
                             "path": self.planted}])
                        self.assertEqual(rc, DONE, out)
                        continue
                    self.assertIn(cp852(
                        "Pomijam późniejszy dziennik %s (nie można mu ufać): "
                        "%s%s\r\n" % (self.planted, self.planted, NOT_OURS)),
                        out)
                    self.assertEqual(rc, DONE, out)
                self.assertEqual(self.contents(self.FILES), self.FILES)
                # Repaired again, by a new run, for the next case.
                shutil.rmtree(os.path.dirname(self.planted))
                rc, out = self.repair("--backup=kopie", "--yes", "biuro")
                self.assertEqual(rc, DONE, out)
                self.journal = os.path.join(
                    self.kopie, sorted(os.listdir(self.kopie))[-1],
                    "journal.jsonl")

    def test_runs_and_verify_refuse_a_planted_run(self):
        for how in ("copy", "fifo", "holes"):
            with self.subTest(how=how):
                self.plant(how)
                rc, out = self.repair("--runs=" + self.kopie)
                self.assertIn(cp852(
                    "Naprawa %s, początek 9999-12-31 23:59:59: dziennik "
                    "odrzucono: %s%s\r\n  Dziennik: %s\r\n\r\n"
                    % (PLANTED, self.planted, NOT_OURS, self.planted)), out)
                self.assertTrue(out.endswith(cp852(
                    "Napraw w katalogu kopii: 2\r\n")), out)
                self.assertEqual(rc, REFUSED, out)
                rc, out = self.repair("--runs=" + self.kopie, "--json")
                (planted,) = [r for r in json.loads(out)["runs"]
                              if r["directory"].endswith(PLANTED)]
                self.assertEqual(planted, {
                    "directory": os.path.dirname(self.planted),
                    "journal": self.planted,
                    "started": "9999-12-31 23:59:59", "state": "untrusted",
                    "finished": False,
                    "untrusted": {"reason": "owner", "path": self.planted}})
                self.assertEqual(rc, REFUSED, out)
                rc, out = self.repair("--verify=" + self.planted)
                self.assertEqual(out, cp852(
                    "Błąd: dziennik %s odrzucono: %s%s\r\n"
                    % (self.planted, self.planted, NOT_OURS)))
                self.assertEqual(rc, FAILED, out)
                rc, out = self.repair("--verify=" + self.planted, "--json")
                self.assertEqual(json.loads(out)["error"], {
                    "what": "untrusted", "reason": "owner",
                    "path": self.planted})
                shutil.rmtree(os.path.dirname(self.planted))

    def test_a_journal_of_roots_own_with_a_hole_of_15_tib_is_read_to_its_data(
            self):
        # As a fault could leave it: its lines, then nothing on the disk.
        with open(self.journal, "r+b") as f:
            f.truncate(len(self.honest) + (15 << 40))
        rc, out = self.repair("--runs=" + self.kopie, "--json")
        (run,) = json.loads(out)["runs"]
        self.assertEqual((run["state"], run["repaired"], run["damaged_lines"]),
                         ("finished", 1, 1), out)
        rc, out = self.repair("--verify=" + self.journal)
        self.assertIn(cp852("Wierszy dziennika uszkodzonych (pominięte): "
                            "1\r\n"), out)
        self.assertEqual(rc, REFUSED, out)
        rc, out = self.repair("--undo=" + self.journal)
        self.assertEqual(rc, REFUSED, out)
        self.assertEqual(self.contents(self.FILES), self.FILES)

@unittest.skipIf(harness.WINDOWS or harness.RUNNER,
                 "Landlock is Linux's; the probe is loaded into a native run")
class RepairKernelGuard(RepairCase):
    """Once it carries out a plan, kprnapraw may write in the trees and the
    backup only: a write its own code would make at the end of the run (a
    library loaded into it tries one) is refused by the kernel, while the
    repair itself, perstam's directory beside each file included, goes
    through. An undo, likewise, in the trees and its run's directory."""

    def probe_library(self):
        """The write probe's library; the case skips where the kernel has
        no Landlock."""
        if landlock_abi() < 1:
            self.skipTest("this kernel has no Landlock")
        lib = os.environ.get("PERSTAM_WRITE_PROBE_LIB")
        if not lib:
            self.fail("PERSTAM_WRITE_PROBE_LIB names no library: run "
                      "through ctest")
        return lib

    def probed(self, lib, target, args):
        """kprnapraw run with the write probe, which tries to make
        `target` once the program has given up its rights."""
        env = dict(os.environ, LC_ALL="C", LD_PRELOAD=lib,
                   PERSTAM_WRITE_PROBE=target,
                   ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "")
                   + ":verify_asan_link_order=0")
        return subprocess.run([self.repair_exe] + args, cwd=self.dir,
                              env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, timeout=60)

    def test_no_write_outside_the_trees_and_the_backup(self):
        lib = self.probe_library()
        path = self.full(b"biuro/a/2008K880.6")
        os.makedirs(os.path.dirname(path))
        with open(path, "wb") as f:
            f.write(ledger(2, month=7, seed=3))
        target = self.path("written by the probe")
        p = self.probed(lib, target, ["--backup=kopie", "--yes", "biuro"])
        made = os.path.exists(target)
        self.assertEqual(DONE, p.returncode, p.stdout)
        self.assertIn(b"write-probe: refused 13\n", p.stderr)
        self.assertFalse(made)
        self.assertIn(b"Naprawiono", p.stdout)
        # perstam's own directory came and went.
        self.assertEqual([b"2008K880.6"],
                         os.listdir(os.path.dirname(path)))


    def test_the_guard_holds_from_before_the_plan(self):
        """A dry run may write nowhere, not even in its trees; a repair,
        from before its plan, only in its trees and the backup directory's
        place (the directory it is made in, until it is): a plan that ends
        without a run (declined, with no terminal and no --yes) ends with
        those rights alone."""
        lib = self.probe_library()
        path = self.full(b"biuro/a/2008K880.6")
        os.makedirs(os.path.dirname(path))
        original = ledger(2, month=7, seed=3)
        with open(path, "wb") as f:
            f.write(original)
        os.mkdir(self.path("kopie"), 0o700)
        for name, args, target, said in (
                ("a dry run, in its tree", ["--backup=kopie", "--dry-run"],
                 "biuro/a/probe", b"write-probe: refused 13\n"),
                ("a plan, outside", ["--backup=kopie"], "probe",
                 b"write-probe: refused 13\n"),
                ("a plan, beside the backup to be made",
                 ["--backup=kopie/nowa"], "probe",
                 b"write-probe: refused 13\n"),
                ("a plan, where the backup is to be made",
                 ["--backup=kopie/nowa"], "kopie/probe",
                 b"write-probe: made\n"),
                ("a plan, in its tree", ["--backup=kopie"], "biuro/probe",
                 b"write-probe: made\n")):
            with self.subTest(name):
                target = self.path(target)
                p = self.probed(lib, target, args + ["biuro"])
                made = os.path.exists(target)
                if made:
                    os.unlink(target)
                self.assertEqual(REFUSED, p.returncode, p.stdout)
                self.assertIn(said, p.stderr)
                self.assertEqual(made, said == b"write-probe: made\n")
                # The plan as ever: the file to repair, seen writable.
                self.assertIn(cp852("Plików do naprawy:                  1"),
                              p.stdout)
                self.assertNotIn(b"Pomijam", p.stdout)
                with open(path, "rb") as f:
                    self.assertEqual(original, f.read())
                self.assertFalse(os.path.exists(self.path("kopie/nowa")))

    def test_an_undo_writes_only_in_the_trees_and_its_run(self):
        """An undo may write only in the trees its journal names and in
        its run's directory: not even beside the runs, in the backup
        directory itself, nor anywhere else, while it puts every file
        back."""
        lib = self.probe_library()
        path = self.full(b"biuro/a/2008K880.6")
        os.makedirs(os.path.dirname(path))
        original = ledger(2, month=7, seed=3)
        with open(path, "wb") as f:
            f.write(original)
        rc, out = self.repair("--backup=kopie", "--yes", "biuro")
        self.assertEqual(DONE, rc, out)
        (run,) = self.run_directories()
        journal = os.path.join(self.path("kopie"), run, "journal.jsonl")
        for where, target, put_back in (
                ("beside the runs", self.path("kopie/written by the probe"),
                 b"Przywr"),
                ("outside the office", self.path("written by the probe"),
                 b"Bez zmian")):
            with self.subTest(where):
                p = self.probed(lib, target, ["--undo=" + journal])
                made = os.path.exists(target)
                self.assertEqual(DONE, p.returncode, p.stdout)
                self.assertIn(b"write-probe: refused 13\n", p.stderr)
                self.assertFalse(made)
                self.assertIn(put_back, p.stdout)
                with open(path, "rb") as f:
                    self.assertEqual(original, f.read())
                # Its own lines went into the journal all the same.
                self.assertEqual("undone", read_journal(journal)[-1]["step"])
        # A dry run of it may write nowhere, not even in the trees or its
        # run's directory, and tells what it would put back.
        lines = read_journal(journal)
        for where, target in (
                ("in the tree", self.path("biuro/a/written by the probe")),
                ("in the run", os.path.join(self.path("kopie"), run,
                                            "written by the probe"))):
            with self.subTest("a dry run, " + where):
                p = self.probed(lib, target,
                                ["--undo=" + journal, "--dry-run"])
                self.assertIn(b"write-probe: refused 13\n", p.stderr)
                self.assertFalse(os.path.exists(target))
                self.assertEqual(lines, read_journal(journal))


if __name__ == "__main__":
    unittest.main()
