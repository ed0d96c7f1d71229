"""The walk of an office whatever its shape: thousands of empty client
directories side by side, a ledger hundreds of directories deep with
hundreds more below it. kprdaty --scan and kprnapraw's plan (and its
repair) end, each several times over, with the ledger found; a run that
never ends fails on the harness's own bound, its process killed."""
import os
import unittest

import harness
from harness import ledger
from test_repair import RepairCase, DONE, REFUSED

PREVIEW = os.environ.get("PREVIEW_EXE", "")
C = {"LC_ALL": "C"}
CHANGES = 1
# The walk's threads met the hang now and then, not every time: each shape
# is walked a few times.
TRIES = 3


def make_wide(top, count=10000):
    """`count` empty directories side by side, a client after them."""
    os.makedirs(top)
    for i in range(count):
        os.mkdir(os.path.join(top, "k%05d" % i))
    os.mkdir(os.path.join(top, "zz"))
    with open(os.path.join(top, "zz", "2008K880.6"), "wb") as f:
        f.write(ledger(2))
    return os.path.join("zz", "2008K880.6")


def make_deep(top, above=300, below=200):
    """A ledger `above` directories deep, `below` more directories under
    it. Made through directory handles, for the path grows past what one
    call takes in some systems."""
    os.makedirs(top)
    fd = os.open(top, os.O_RDONLY)
    try:
        for level in range(above + below):
            if level == above:
                f = os.open("2008K880.6", os.O_WRONLY | os.O_CREAT, 0o644,
                            dir_fd=fd)
                os.write(f, ledger(2))
                os.close(f)
            os.mkdir("d", dir_fd=fd)
            inner = os.open("d", os.O_RDONLY, dir_fd=fd)
            os.close(fd)
            fd = inner
    finally:
        os.close(fd)
    return os.path.join(*(["d"] * above), "2008K880.6")


class WalkShapes(RepairCase):
    def shapes(self):
        """Each shape's tree, made: its name, its ledger's path within it
        and how that is shown."""
        makers = [("wide", make_wide)]
        if not harness.WINDOWS:
            # Paths of a thousand characters and more: the Linux build.
            makers.append(("deep", make_deep))
        for name, make in makers:
            found = make(self.path(name))
            yield name, found, os.path.join(name, found).replace(
                "/", "\\" if harness.WINDOWS else "/").encode()

    def test_scan_ends_with_the_ledger_found(self):
        for name, found, shown in self.shapes():
            with self.subTest(name):
                for _ in range(TRIES):
                    rc, out = harness.run(("--scan", name), self.dir, env=C,
                                          exe=PREVIEW)
                    self.assertEqual(rc, CHANGES, out[-400:])
                    self.assertIn(shown, out)

    def test_plan_and_repair_end_with_the_ledger_found(self):
        for name, found, shown in self.shapes():
            with self.subTest(name):
                for _ in range(TRIES):
                    rc, out = self.repair("--backup=kopie-" + name,
                                          "--dry-run", name)
                    self.assertEqual(rc, REFUSED, out[-400:])
                    self.assertIn(shown, out)
                # The repair itself, which walks the tree again; its
                # backup then lets the next run in.
                rc, out = self.repair("--backup=kopie-" + name, "--yes", name)
                self.assertEqual(rc, DONE, out[-400:])
                with open(os.path.join(self.dir, name, found), "rb") as f:
                    self.assertNotEqual(f.read(), ledger(2))
                rc, out = self.repair("--backup=kopie-" + name, "--dry-run",
                                      name)
                self.assertEqual(rc, DONE, out[-400:])


if __name__ == "__main__":
    unittest.main()
