"""What a repair killed (SIGKILL) while perstam runs leaves in a client's
folder, perstam's own directory with a second name of the ledger, and the
next repair or undo on that tree, which removes it and says so. And, as
root on a tree another account may write, what that account plants there
under such a name (a directory of her own, a link to a root-only
directory) is left where it is, and said."""
import json
import os
import shutil
import signal
import stat
import subprocess
import time
import unittest

import harness
from harness import cp852, ledger
from test_repair import RepairCase, DONE, group_alive
from test_shared_server import PYTHON

PREFIX = b".kprnapraw-perstam-"
POSIX_ONLY = unittest.skipIf(harness.WINDOWS,
                             "perstam's own directory is made on Linux alone")
NOBODY = 65534
ROOT_RUN = unittest.skipIf(
    harness.WINDOWS or harness.RUNNER or os.geteuid() != 0,
    "a root run of the Linux build against an unprivileged account")
LIMIT = 120  # seconds a run may take before the test gives up

# A perstam that says it has started, in a file beside the tree, and then
# waits to be killed: the run is killed while perstam is under way, whatever
# the machine's pace.
STAND_IN = """#!/bin/sh
: > '%s'
exec sleep 3600
"""


def own_directories(folder):
    return sorted(n for n in os.listdir(folder) if n.startswith(PREFIX))


@POSIX_ONLY
class KilledInPerstam(RepairCase):
    LEDGER = b"biuro/klient/2008K880.6"

    def setUp(self):
        super().setUp()
        self.files = {self.LEDGER: ledger(3, month=7, seed=61)}
        self.expected = self.oracle(self.files)
        self.put_office(self.files)
        self.folder = os.path.dirname(self.full(self.LEDGER))

    def kill_in_perstam(self):
        """A repair killed, perstam with it, while perstam runs; its own
        directory is left in the client's folder. Its path."""
        perstam = os.path.join(os.path.dirname(self.repair_exe), "perstam")
        real = perstam + ".real"
        os.rename(perstam, real)
        started = self.path("biuro/started")
        with open(perstam, "w") as f:
            f.write(STAND_IN % started)
        os.chmod(perstam, 0o755)
        proc = subprocess.Popen(
            [self.repair_exe, "--backup=kopie", "--yes", "biuro"],
            cwd=self.dir, env=dict(os.environ, LC_ALL="C"),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            start_new_session=True)
        try:
            deadline = time.monotonic() + LIMIT
            while not os.path.exists(started):
                self.assertIsNone(proc.poll(), "the run ended first")
                self.assertLess(time.monotonic(), deadline,
                                "perstam never started")
                time.sleep(0.001)
        finally:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait(timeout=LIMIT)
            deadline = time.monotonic() + LIMIT
            while any(group_alive(proc.pid)):
                self.assertLess(time.monotonic(), deadline,
                                "a killed run lives")
                time.sleep(0.01)
            os.replace(real, perstam)
        os.remove(started)
        left = own_directories(self.folder)
        self.assertEqual(1, len(left), left)
        path = os.path.join(self.folder, left[0])
        st = os.lstat(path)
        self.assertTrue(stat.S_ISDIR(st.st_mode))
        self.assertEqual(0o700, stat.S_IMODE(st.st_mode))
        self.assertEqual([b"2008K880.6"], os.listdir(path))
        self.assertEqual(2, os.stat(self.full(self.LEDGER)).st_nlink)
        return path

    def test_the_next_run_or_undo_removes_it(self):
        for then in ("repair", "undo"):
            with self.subTest(then=then):
                shutil.rmtree(self.path("kopie"), True)
                self.put_office(self.files)
                left = self.kill_in_perstam()
                if then == "repair":
                    rc, out = self.repair("--backup=kopie", "--yes", "biuro")
                else:
                    run = self.run_directories()[0]
                    rc, out = self.repair("--undo=" + os.path.join(
                        "kopie", run, "journal.jsonl"))
                self.assertEqual(rc, DONE, out)
                self.assertIn(cp852("Usunięto katalog, który zostawiła "
                                    "przerwana naprawa: ") + left + b"\r\n",
                              out)
                self.assertEqual([], own_directories(self.folder))
                # The ledger keeps its own name, now its only one.
                self.assertEqual(1, os.stat(self.full(self.LEDGER)).st_nlink)
                want = self.expected if then == "repair" else self.files
                self.assertEqual(want, self.contents(self.files))

    def test_a_dry_run_leaves_it(self):
        left = self.kill_in_perstam()
        rc, out = self.repair("--backup=kopie", "--dry-run", "biuro")
        self.assertNotIn(cp852("Usunięto"), out)
        self.assertTrue(os.path.isdir(left))


@POSIX_ONLY
class ManyFolders(RepairCase):
    """Leftovers at several depths of an office of many folders, listed
    several at once: each is removed or left and said in the walk's order,
    depth first, a folder's own by name before its subfolders by name; by
    the repair and by the undo alike."""

    CLIENTS = ["k%02d" % i for i in range(12)]

    def setUp(self):
        super().setUp()
        self.files = {}
        for n, client in enumerate(self.CLIENTS):
            self.files[b"biuro/%s/2008K880.6" % client.encode()] = ledger(
                2, month=7, seed=n)
            self.files[b"biuro/%s/2009/2009K880.1" % client.encode()] = \
                ledger(1, month=3, seed=40 + n)

    def plant(self):
        """Our directories as killed runs leave them, and a file under our
        name; the lines the sweep says of them, in order."""
        removed = cp852("Usunięto katalog, który zostawiła przerwana "
                        "naprawa: ")
        lines = []
        for where, c in ((b"biuro", b"3"), (b"biuro/k01", b"1"),
                         (b"biuro/k01", b"5"), (b"biuro/k03/2009", b"2"),
                         (b"biuro/k07/x", b"6"), (b"biuro/k07/x/y", b"4")):
            path = os.path.join(self.full(where), PREFIX + c * 32)
            os.makedirs(path, 0o700)
            os.chmod(path, 0o700)
            lines.append(removed + path)
        # The second name of a ledger beside it, as perstam's own
        # directory holds it.
        os.link(self.full(b"biuro/k01/2008K880.6"),
                os.path.join(self.full(b"biuro/k01"), PREFIX + b"5" * 32,
                             b"2008K880.6"))
        stray = os.path.join(self.full(b"biuro/k09"), PREFIX + b"7" * 32)
        with open(stray, "wb") as f:
            f.write(b"x")
        lines.append(cp852("Pozostawiono ") + stray +
                     cp852(": to nie jest katalog."))
        return lines

    def said(self, out):
        return [line for line in out.split(b"\r\n")
                if line.startswith(cp852("Usunięto katalog"))
                or line.startswith(cp852("Pozostawiono"))]

    def test_told_in_the_walks_order(self):
        self.put_office(self.files)
        expected = self.plant()
        rc, out = self.repair("--backup=kopie", "--yes", "biuro")
        self.assertEqual(rc, DONE, out)
        self.assertEqual(expected, self.said(out))
        self.assertEqual(1, os.stat(self.full(b"biuro/k01/2008K880.6")).st_nlink)
        for path in expected[:-1]:
            self.assertFalse(os.path.lexists(path.split(b": ", 1)[1]))
        self.assertEqual(self.oracle(self.files), self.contents(self.files))
        expected = self.plant()
        run = self.run_directories()[0]
        rc, out = self.repair("--undo=" + os.path.join(
            "kopie", run, "journal.jsonl"))
        self.assertEqual(rc, DONE, out)
        self.assertEqual(expected, self.said(out))
        self.assertEqual(self.files, self.contents(self.files))

    def test_the_document_lists_them_in_the_walks_order(self):
        self.put_office(self.files)
        said = self.plant()
        rc, out = self.repair("--backup=kopie", "--yes", "--json", "biuro")
        self.assertEqual(rc, DONE, out)
        expected = [{"path": line.split(b": ", 1)[1].decode(),
                     "action": "removed"} for line in said[:-1]]
        expected.append({"path": os.path.join(
            self.full(b"biuro/k09"), PREFIX + b"7" * 32).decode(),
            "action": "kept", "reason": "not_a_directory"})
        self.assertEqual(expected, json.loads(out)["leftovers"])


@ROOT_RUN
class PlantedLookAlikes(RepairCase):
    """nobody, who may write her client's folder, plants names of our form
    there: a directory of her own holding a second name of a file of hers
    under a ledger's name, and a link to a root-only directory holding a
    ledger of that name. A root run removes neither, nor anything they hold
    or lead to, and says so."""

    def test_left_alone_and_said(self):
        os.chmod(self.dir, 0o755)
        secret_dir = self.path("tajne")
        os.mkdir(secret_dir, 0o700)
        secret = os.path.join(secret_dir, "2008K880.6")
        secret_data = ledger(3, month=7, seed=77)
        with open(secret, "wb") as f:
            f.write(secret_data)
        for relative in ("biuro", "biuro/a"):
            os.makedirs(self.path(relative), exist_ok=True)
            os.chown(self.path(relative), NOBODY, NOBODY)
        ledger_path = self.path("biuro/a/2008K880.6")
        with open(ledger_path, "wb") as f:
            f.write(ledger(2, month=7, seed=5))
        os.chown(ledger_path, NOBODY, NOBODY)
        # A file of hers she may give a second name, as a ledger's.
        note = self.path("biuro/a/notatki.txt")
        with open(note, "wb") as f:
            f.write(b"notatki")
        os.chown(note, NOBODY, NOBODY)
        hers = self.path("biuro/a/.kprnapraw-perstam-" + "ab" * 16)
        link = self.path("biuro/a/.kprnapraw-perstam-" + "cd" * 16)
        subprocess.run(
            [PYTHON, "-I", "-c",
             "import os, sys; h, l, n, s = sys.argv[1:]; os.mkdir(h, 0o700); "
             "os.link(n, os.path.join(h, '2008K880.6')); os.symlink(s, l)",
             hers, link, note, secret_dir],
            user=NOBODY, group=NOBODY, extra_groups=[],
            stdin=subprocess.DEVNULL, cwd="/", check=True, timeout=60)
        rc, out = self.repair("--backup=kopie", "--yes", "biuro")
        self.assertEqual(rc, DONE, out)
        self.assertIn(cp852("Pozostawiono %s: należy do innego "
                            "użytkownika.\r\n" % hers), out)
        self.assertIn(cp852("Pozostawiono %s: jest dowiązaniem.\r\n" % link),
                      out)
        self.assertNotIn(cp852("Usunięto"), out)
        self.assertEqual(["2008K880.6"], os.listdir(hers))
        self.assertEqual(2, os.stat(note).st_nlink)
        self.assertEqual(secret_dir, os.readlink(link))
        self.assertEqual(["2008K880.6"], os.listdir(secret_dir))
        with open(secret, "rb") as f:
            self.assertEqual(secret_data, f.read())


if __name__ == "__main__":
    unittest.main()
