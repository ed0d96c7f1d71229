"""The start-up environment as seen from outside: a colours file beside the
executable decides how the data file is opened.

The Linux build emulates the sharing modes with flock, so another program's
lock is taken here with fcntl.flock; those cases cannot hold under Wine."""
import fcntl
import os
import shutil
import unittest

import harness
from harness import TempDirCase, conversion, ledger, report_re, restamped

C = {"LC_ALL": "C"}
NAME = "2008K880.6"
COLOURS = bytes([0x17, 0x1E, 0x2F, 0x71, 0x08, 0x03, 0x0E, 0x0B, 0x5F, 0x0C,
                 0x71])
POSIX_ONLY = unittest.skipIf(harness.WINDOWS,
                             "sharing is emulated with flock on POSIX")


class Colours(TempDirCase):
    def setUp(self):
        super().setUp()
        self.data = ledger(3)
        self.write(NAME, self.data)

    def install(self, directory):
        """A copy of the program in `directory` (relative to the test's
        own); returns its path."""
        os.makedirs(self.path(directory), exist_ok=True)
        exe = os.path.join(self.path(directory), os.path.basename(harness.EXE))
        shutil.copy2(harness.EXE, exe)
        return exe

    def put_colours(self, directory, kind):
        where = os.path.join(self.path(directory), "kolory.qx")
        if kind == "directory":
            os.mkdir(where)
        elif kind == "dangling link":
            os.symlink("gone", where)
        else:
            with open(where, "wb") as f:
                f.write({"file": COLOURS, "short": COLOURS[:10],
                         "zeros": bytes(4) + COLOURS[4:],
                         "long": COLOURS * 3}[kind])

    def run_copy(self, exe):
        return self.run_tool(NAME, env=C, exe=exe, timeout=20)

    def assert_converted(self, rc, out):
        self.assertEqual(out, conversion(NAME, 3))
        self.assertEqual(rc, 0)
        self.assertEqual(self.read(NAME), restamped(self.data))

    def assert_refused(self, rc, out):
        self.assertRegex(out, report_re("EInOutError", "I/O error 32."))
        self.assertTrue(out.startswith(b"Exception "), out)
        self.assertEqual(rc, 1)
        self.assertEqual(self.read(NAME), self.data)

    def hold(self, lock):
        """Another program's lock on the data file, until the test ends."""
        held = open(self.path(NAME), "rb")
        self.addCleanup(held.close)
        fcntl.flock(held, lock | fcntl.LOCK_NB)

    def test_colours_beside_the_program_do_not_disturb_a_run(self):
        for kind in ("file", "short", "zeros", "long", "directory"):
            with self.subTest(kind):
                self.write(NAME, self.data)
                bin_dir = "bin-" + kind
                exe = self.install(bin_dir)
                self.put_colours(bin_dir, kind)
                self.assert_converted(*self.run_copy(exe))
                if kind == "file":
                    self.assertEqual(self.read(bin_dir + "/kolory.qx"),
                                     COLOURS)

    @POSIX_ONLY
    def test_without_colours_the_data_file_is_shared(self):
        exe = self.install("bin")
        self.hold(fcntl.LOCK_SH)
        self.assert_converted(*self.run_copy(exe))

    @POSIX_ONLY
    def test_an_exclusive_lock_refuses_every_run(self):
        exe = self.install("bin")
        self.hold(fcntl.LOCK_EX)
        self.assert_refused(*self.run_copy(exe))
        self.put_colours("bin", "file")
        self.assert_refused(*self.run_copy(exe))

    @POSIX_ONLY
    def test_with_colours_the_data_file_is_opened_exclusively(self):
        # Whatever the colours file holds, and even when it cannot be read
        # at all (a directory, a link to nothing), its presence asks for no
        # sharing.
        self.hold(fcntl.LOCK_SH)
        for kind in ("file", "short", "zeros", "directory", "dangling link"):
            with self.subTest(kind):
                bin_dir = "bin-" + kind.replace(" ", "-")
                exe = self.install(bin_dir)
                self.put_colours(bin_dir, kind)
                self.assert_refused(*self.run_copy(exe))
                if kind == "file":
                    self.assertEqual(self.read(bin_dir + "/kolory.qx"),
                                     COLOURS)

    @POSIX_ONLY
    def test_colours_are_looked_for_beside_the_program_only(self):
        # Next to the data file (the current directory) they do not count.
        exe = self.install("bin")
        self.put_colours(".", "file")
        self.hold(fcntl.LOCK_SH)
        self.assert_converted(*self.run_copy(exe))

    @POSIX_ONLY
    def test_a_dot_in_the_program_directory_is_no_extension(self):
        # The program in kpr-2.0/ looks for its colours there, not in the
        # directory above.
        self.hold(fcntl.LOCK_SH)
        exe = self.install("kpr-2.0")
        self.put_colours("kpr-2.0", "file")
        self.assert_refused(*self.run_copy(exe))
        os.unlink(self.path("kpr-2.0/kolory.qx"))
        self.put_colours(".", "file")
        self.assert_converted(*self.run_copy(exe))

    @POSIX_ONLY
    def test_the_program_directory_comes_from_the_system(self):
        # Started by bare name through PATH, the program still finds the
        # colours beside its real file.
        exe = self.install("bin")
        self.put_colours("bin", "file")
        self.hold(fcntl.LOCK_SH)
        env = dict(C, PATH=os.path.dirname(exe) + os.pathsep
                   + os.environ.get("PATH", ""))
        rc, out = self.run_tool(NAME, env=env, exe=os.path.basename(exe),
                                timeout=20)
        self.assert_refused(rc, out)


if __name__ == "__main__":
    unittest.main()
