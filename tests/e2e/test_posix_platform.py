"""The POSIX platform layer where only a real process shows it: the standard
descriptors a program is started without, and the progress counter drawn on
a terminal under a UTF-8 locale."""
import fcntl
import os
import pty
import select
import struct
import subprocess
import termios
import time
import unittest

import harness
from harness import TempDirCase, cp852, ledger, restamped

NAME = "2008K880.6"
PREVIEW = os.environ.get("PREVIEW_EXE", "")
POSIX_ONLY = unittest.skipIf(harness.WINDOWS,
                             "standard descriptors and terminals are POSIX")


def queued(r):
    """How many bytes wait in the pipe, without taking them out."""
    return struct.unpack("i", fcntl.ioctl(r, termios.FIONREAD,
                                          b"\0\0\0\0"))[0]


def wait_until_full(case, proc, r, size):
    """Returns once the program has filled the pipe and so waits to write."""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        if queued(r) >= size:
            return
        if proc.poll() is not None:
            case.fail("ended before filling the pipe: %s" % proc.returncode)
        time.sleep(0.005)
    case.fail("the pipe never filled")


def drain(r):
    out = b""
    while chunk := os.read(r, 65536):
        out += chunk
    return out


@POSIX_ONLY
class ClosedStandardDescriptors(TempDirCase):
    def small_pipe(self):
        r, w = os.pipe()
        self.addCleanup(os.close, r)
        return r, w, fcntl.fcntl(r, fcntl.F_SETPIPE_SZ, 4096)

    def test_the_ledger_never_takes_a_standard_descriptor(self):
        # Started with standard input or standard error closed, the ledger
        # would be opened as that descriptor, and whatever reaches standard
        # error would land in it. Held at a dot in the middle of the file by
        # a full pipe, the run shows which descriptors it has.
        for closed in (0, 2):
            with self.subTest(closed=closed):
                r, w, size = self.small_pipe()
                count = size + 500
                before = ledger(count)
                self.write(NAME, before)
                proc = subprocess.Popen(
                    harness.command([NAME]), cwd=self.dir,
                    env=dict(os.environ, LC_ALL="C"), stdout=w,
                    stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                    preexec_fn=lambda: os.close(closed))
                os.close(w)
                wait_until_full(self, proc, r, size)
                fds = "/proc/%d/fd" % proc.pid
                targets = {int(fd): os.readlink(os.path.join(fds, fd))
                           for fd in os.listdir(fds)}
                drain(r)
                self.assertEqual(proc.wait(timeout=60), 0)
                ledger_fds = [fd for fd, target in targets.items()
                              if target == self.path(NAME)]
                self.assertEqual(len(ledger_fds), 1, targets)
                self.assertGreater(ledger_fds[0], 2, targets)
                self.assertEqual(targets[closed], "/dev/null", targets)
                self.assertEqual(self.read(NAME), restamped(before))


@POSIX_ONLY
class ProgressOnATerminal(TempDirCase):
    def test_the_counter_is_in_the_terminals_charset(self):
        # Rows of the scan go to a pipe the test leaves unread, so the scan
        # stops on a full pipe; once more than the half second after which
        # the counter is drawn has passed, the pipe is read and the next
        # file's row draws it on standard error, a terminal under a UTF-8
        # locale: "plików" in UTF-8, never the code page 852 byte of "ó".
        for k in range(300):
            path = self.path("biuro/k%03d/2008K880.6" % k)
            os.makedirs(os.path.dirname(path))
            with open(path, "wb") as f:
                f.write(ledger(1, month=6))
        leader, follower = pty.openpty()
        self.addCleanup(os.close, leader)
        r, w = os.pipe()
        self.addCleanup(os.close, r)
        size = fcntl.fcntl(r, fcntl.F_SETPIPE_SZ, 4096)
        proc = subprocess.Popen(
            [PREVIEW, "--scan", "biuro"], cwd=self.dir,
            env=dict(os.environ, LC_ALL="C.UTF-8"), stdin=subprocess.DEVNULL,
            stdout=w, stderr=follower)
        os.close(w)
        os.close(follower)
        full_at = None
        terminal = b""
        out = b""
        # Reads the terminal all along (so it never fills) and the pipe once
        # it has been full for longer than the counter's half second. Full:
        # less room left than a row takes, while far more rows are to come.
        while True:
            if full_at is None and queued(r) > size - 512:
                full_at = time.monotonic()
            reading = [leader]
            if full_at is not None and time.monotonic() - full_at > 0.6:
                reading.append(r)
            ready, _, _ = select.select(reading, [], [], 0.05)
            if leader in ready:
                try:
                    chunk = os.read(leader, 4096)
                except OSError:  # the terminal's last holder is gone
                    chunk = b""
                if not chunk and r not in reading:
                    self.fail("the scan ended before its output filled")
                terminal += chunk
            if r in ready:
                chunk = os.read(r, 65536)
                out += chunk
                if not chunk:
                    break
        self.assertEqual(proc.wait(timeout=60), 0)
        # What the terminal still holds.
        while select.select([leader], [], [], 0)[0]:
            try:
                chunk = os.read(leader, 4096)
            except OSError:
                break
            if not chunk:
                break
            terminal += chunk
        self.assertIn("kprdaty: plików ".encode("utf-8"), terminal)
        self.assertNotIn(cp852("ó"), terminal)
        self.assertNotIn(b"kprdaty", out)


if __name__ == "__main__":
    unittest.main()
