"""Every open of a file of the tree, by kprdaty --scan and by kprnapraw's
plan, goes through the directory it was listed in, never through a link,
and opens nothing but a regular file: a FIFO, a device node or a link put
under a ledger's name is refused without being opened. The kernel's own
notice of every open (inotify's IN_OPEN) watches the FIFO and the device;
an unprivileged account (nobody) swaps the names as fast as it can while
root runs, till the test ends it."""
import ctypes
import os
import stat
import subprocess
import sys
import unittest

import harness
from harness import ledger
from test_repair import RepairCase

PREVIEW = os.environ.get("PREVIEW_EXE", "")
C = {"LC_ALL": "C"}
NOBODY = 65534
PYTHON = next((p for p in ("/usr/bin/python3", sys.executable)
               if os.access(p, os.X_OK)), sys.executable)
ROOT_RUN = unittest.skipIf(
    harness.WINDOWS or harness.RUNNER or os.geteuid() != 0,
    "a root run of the Linux build against an unprivileged account")
IN_OPEN = 0x20
RUNS = 25

# The swapper, run as nobody: exchanges two names (renameat2 with
# RENAME_EXCHANGE) over and over, till it is killed; says "ready" first.
FLIPPER = r'''
import ctypes, sys
libc = ctypes.CDLL(None, use_errno=True)
AT_FDCWD, RENAME_EXCHANGE = -100, 2
a, b = (p.encode() for p in sys.argv[1:3])
print("ready", flush=True)
while True:
    if libc.renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) != 0:
        sys.exit("exchange: %d" % ctypes.get_errno())
'''


class Opens:
    """The kernel's notice of each open of the files watched."""

    def __init__(self, case, paths):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        case.assertGreaterEqual(self.fd, 0)
        case.addCleanup(os.close, self.fd)
        for path in paths:
            case.assertGreaterEqual(
                self.libc.inotify_add_watch(self.fd, path.encode(), IN_OPEN),
                0, path)

    def count(self):
        seen = 0
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return seen
            seen += len(data) // 16  # names are empty: a file watched


@ROOT_RUN
class OpensThroughDirectory(RepairCase):
    def setUp(self):
        super().setUp()
        os.chmod(self.dir, 0o755)
        # Root's own: another client's 0600 ledger, and a device node (the
        # null device's numbers), in a directory only root may enter.
        self.secret_dir = self.path("tajne")
        os.mkdir(self.secret_dir, 0o700)
        self.secret = os.path.join(self.secret_dir, "2008K880.6")
        with open(self.secret, "wb") as f:
            f.write(ledger(7, month=7, seed=77))
        os.chmod(self.secret, 0o600)
        self.device = os.path.join(self.secret_dir, "urzadzenie")
        os.mknod(self.device, stat.S_IFCHR | 0o666, os.makedev(1, 3))
        # The attacker's client directory, with a FIFO of hers.
        self.client = self.path("biuro/a")
        os.makedirs(self.client)
        os.chown(self.client, NOBODY, NOBODY)
        self.fifo = os.path.join(self.client, "kolejka")
        os.mkfifo(self.fifo)
        os.chown(self.fifo, NOBODY, NOBODY)
        self.opens = Opens(self, [self.fifo, self.device])
        self.script = self.path("flipper.py")
        with open(self.script, "w") as f:
            f.write(FLIPPER)
        os.chmod(self.script, 0o644)

    def nobodys_link(self, name, target):
        path = os.path.join(self.client, name)
        os.symlink(target, path)
        os.chown(path, NOBODY, NOBODY, follow_symlinks=False)
        return path

    def flipper(self, a, b):
        p = subprocess.Popen([PYTHON, "-I", self.script, a, b], user=NOBODY,
                             group=NOBODY, extra_groups=[],
                             stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                             cwd="/")
        # Ended with the test, whatever happens.
        self.addCleanup(p.wait)
        self.addCleanup(p.kill)
        self.assertEqual(b"ready\n", p.stdout.readline())
        return p

    def scan(self):
        return harness.run(("--scan", "biuro"), self.dir, env=C, exe=PREVIEW)

    def plan(self):
        return self.repair("--backup=kopie", "--dry-run", "biuro")

    def rows_for(self, out, name):
        """The lines that tell the file `name` of the attacker's client."""
        tail = ("biuro/a/" + name).encode()
        return [line for line in out.split(b"\r\n") if line.endswith(tail)
                or (tail + b":") in line]

    def test_fifo_device_and_links_under_ledgers_names_are_never_opened(self):
        # A FIFO and the device by a ledger's name, and links to each.
        fifo_named = os.path.join(self.client, "2008K880.9")
        os.mkfifo(fifo_named)
        device_named = os.path.join(self.client, "2008K880.10")
        os.mknod(device_named, stat.S_IFCHR | 0o666, os.makedev(1, 3))
        self.opens = Opens(self, [self.fifo, self.device, fifo_named,
                                  device_named])
        self.nobodys_link("2008K880.7", self.fifo)
        self.nobodys_link("2008K880.8", self.device)
        with open(os.path.join(self.client, "2008K880.6"), "wb") as f:
            f.write(ledger(2, month=7, seed=3))
        for run in (self.scan, self.plan):
            with self.subTest(run.__name__):
                rc, out = run()
                self.assertEqual(2 if run == self.scan else 1, rc, out)
                for name in ("2008K880.7", "2008K880.8", "2008K880.9",
                             "2008K880.10"):
                    rows = self.rows_for(out, name)
                    self.assertEqual(1, len(rows), (name, out))
                    self.assertTrue(rows[0].startswith(b"B\x88\xa5d: "),
                                    rows[0])
                self.assertEqual(0, self.opens.count(),
                                 "a FIFO or device was opened")

    def test_fifo_swapped_for_a_link_to_another_clients_ledger(self):
        # The listing sees a FIFO; the open, the link to root's ledger.
        os.mkfifo(os.path.join(self.client, "2008K880.6"))
        os.chown(os.path.join(self.client, "2008K880.6"), NOBODY, NOBODY)
        other = self.nobodys_link(".podmiana", self.secret)
        self.flipper(os.path.join(self.client, "2008K880.6"), other)
        for run in (self.scan, self.plan):
            for _ in range(RUNS):
                rc, out = run()
                for row in self.rows_for(out, "2008K880.6"):
                    self.assertTrue(row.startswith(b"B\x88\xa5d: "),
                                    (run.__name__, row))
        self.assertEqual(0, self.opens.count())

    def test_ledger_swapped_for_a_link_to_a_device_before_the_plans_check(self):
        # The survey reads a ledger; the plan's check that it may be
        # written meets a link to the device.
        path = os.path.join(self.client, "2008K880.6")
        with open(path, "wb") as f:
            f.write(ledger(2, month=7, seed=3))
        os.chown(path, NOBODY, NOBODY)
        other = self.nobodys_link(".podmiana", self.device)
        self.flipper(path, other)
        for _ in range(RUNS):
            self.plan()
        self.assertEqual(0, self.opens.count(), "the device was opened")


if __name__ == "__main__":
    unittest.main()
