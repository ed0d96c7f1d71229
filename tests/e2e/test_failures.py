"""Runs that end in the failure report, and runs that must not."""
import fcntl
import os
import platform
import resource
import shutil
import signal
import struct
import subprocess
import sys
import termios
import time
import unittest

import harness
from harness import (ENTRY_SIZE, TempDirCase, conversion, console, ledger,
                     report_re, restamped, usage)

C = {"LC_ALL": "C"}
NAME = "2008K880.6"


FS_IOC_GETFLAGS, FS_IOC_SETFLAGS = 0x80086601, 0x40086602
FS_IMMUTABLE_FL = 0x10


def set_immutable(path, on):
    """Sets or clears a file's immutable flag (root only; the file system
    must keep the flag, as ext4, xfs and btrfs do)."""
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    try:
        flags = struct.unpack("i", fcntl.ioctl(fd, FS_IOC_GETFLAGS,
                                               b"\0" * 4))[0]
        flags = flags | FS_IMMUTABLE_FL if on else flags & ~FS_IMMUTABLE_FL
        fcntl.ioctl(fd, FS_IOC_SETFLAGS, struct.pack("i", flags))
    finally:
        os.close(fd)


# open(2) and its kin by machine, as /proc/PID/syscall numbers them.
OPEN_CALLS = {"x86_64": {2, 257, 437}, "aarch64": {56, 437},
              "i686": {5, 295, 437}, "armv7l": {5, 322, 437}}


def waits_in_open(pid):
    """Whether process `pid` sleeps in opening a file, by the kernel's
    signs: its wait channel, the FIFO's own wait (wait_for_partner) where
    the kernel names it, else the system call it sleeps in. None when the
    kernel shows neither."""
    try:
        with open("/proc/%d/wchan" % pid) as f:
            wchan = f.read().strip()
    except OSError:
        wchan = ""
    if wchan == "wait_for_partner":
        return True
    try:
        with open("/proc/%d/syscall" % pid) as f:
            fields = f.read().split()
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        fields = []
    calls = OPEN_CALLS.get(platform.machine())
    if fields and calls:
        if fields[0] == "running":
            return False
        try:
            number = int(fields[0])
        except ValueError:
            number = None
        if number is not None:
            return number in calls and state == "S"
    if wchan and wchan != "0":
        return False  # named, but another wait than the FIFO's
    return None


class OpenRefused(TempDirCase):
    """The open fails: the report comes first and alone, nothing is
    changed."""

    def assert_refused(self, message, name=NAME):
        rc, out = self.run_tool(name, env=C, timeout=60)
        self.assertRegex(out, report_re("EInOutError", message))
        # No count line: the report is all there is.
        self.assertTrue(out.startswith(b"Exception "), out)
        self.assertEqual(rc, 1)

    def test_missing_file(self):
        self.write("2008K880.60", ledger(1))
        self.assert_refused("File not found.")
        self.assertEqual(self.read("2008K880.60"), ledger(1))

    def test_directory(self):
        os.mkdir(self.path(NAME))
        self.assert_refused("File access denied.")

    def fifo_with_a_blocked_reader(self, path):
        """Makes a FIFO with a reader waiting to open it; returns a check
        that the reader is still waiting, which then lets it go.

        A reader counts in the FIFO from the moment it starts to open it,
        and any open for writing (read-write too) wakes it before that open
        returns. So a reader still asleep in the open after a run has ended
        proves that the run never opened the FIFO, with no timer."""
        os.mkfifo(path)
        reader = subprocess.Popen(
            [sys.executable, "-c",
             "import os, sys; os.open(sys.argv[1], os.O_RDONLY)", path])
        self.addCleanup(reader.kill)

        def waiting():
            sign = waits_in_open(reader.pid)
            if sign is None:
                self.fail("the kernel shows neither /proc/PID/wchan nor "
                          "/proc/PID/syscall, so nothing tells that the "
                          "reader waits in open(2) on the FIFO")
            return sign

        deadline = time.monotonic() + 60
        while not waiting():
            self.assertLess(time.monotonic(), deadline,
                            "the reader never came to wait on the FIFO")
            self.assertIsNone(reader.poll(), "the reader ended")
            time.sleep(0.005)

        def check():
            self.assertTrue(waiting(), "the run opened the FIFO")
            os.close(os.open(path, os.O_WRONLY | os.O_NONBLOCK))
            self.assertEqual(reader.wait(timeout=60), 0)
        return check

    @unittest.skipIf(harness.WINDOWS, "POSIX file kinds")
    def test_only_a_regular_file_is_a_ledger(self):
        cases = [
            # Opening a FIFO must not wait for a writer, nor release a
            # reader waiting for one.
            ("fifo", self.fifo_with_a_blocked_reader, "File access denied."),
            # A ledger name must never lead to rewriting a device.
            ("device", lambda p: os.symlink("/dev/null", p),
             "File access denied."),
            ("link to directory", lambda p: os.symlink(self.dir, p),
             "File access denied."),
            ("dangling link", lambda p: os.symlink("gone", p),
             "File not found."),
        ]
        for what, make, message in cases:
            with self.subTest(what):
                check = make(self.path(NAME))
                try:
                    self.assert_refused(message)
                    if check:
                        check()
                finally:
                    os.unlink(self.path(NAME))

    def test_directory_part_of_the_name(self):
        # The name passes the rules whenever its dot stands ninth, so a
        # directory may come in front of a short name; a missing directory
        # is then another message than a missing file, on both builds.
        os.mkdir(self.path("2009"))
        self.write("2007", b"")
        for name, message in (("2008/xyz.6", "Invalid filename."),
                              ("2008/a/b.6", "Invalid filename."),
                              ("2007/880.6", "Invalid filename."),
                              ("2009/xyz.6", "File not found.")):
            with self.subTest(name=name):
                self.assert_refused(message, name=name)
        self.assertEqual(sorted(os.listdir(self.dir)), ["2007", "2009"])
        self.assertEqual(os.listdir(self.path("2009")), [])

    @unittest.skipIf(harness.WINDOWS, "POSIX links")
    def test_link_to_a_regular_file_is_followed(self):
        before = ledger(2)
        self.write("data", before)
        os.symlink("data", self.path(NAME))
        rc, out = self.run_tool(NAME, env=C)
        self.assertEqual(out, conversion(NAME, 2))
        self.assertEqual(rc, 0)
        self.assertEqual(self.read("data"), restamped(before))

    def test_read_only_file(self):
        data = ledger(2)
        self.write(NAME, data)
        os.chmod(self.path(NAME), 0o444)
        if os.geteuid() != 0:
            self.assert_refused("File access denied.")
        elif harness.WINDOWS:
            # As root the mode bits refuse nothing, and Wine cannot run as
            # another user: a file the system keeps even root from writing
            # (immutable) is refused to Wine's open alike.
            set_immutable(self.path(NAME), True)
            self.addCleanup(set_immutable, self.path(NAME), False)
            self.assert_refused("File access denied.")
        else:
            # Root writes anything: run the program as nobody, from a copy
            # nobody can reach (the build tree may lie under /root).
            os.chmod(self.dir, 0o755)
            exe = self.path(os.path.basename(harness.EXE))
            shutil.copy2(harness.EXE, exe)
            p = subprocess.run(harness.command([NAME], exe), cwd=self.dir,
                               env=dict(os.environ, **C), user=65534,
                               group=65534, extra_groups=[],
                               stdout=subprocess.PIPE,
                               stdin=subprocess.DEVNULL, timeout=60)
            self.assertRegex(p.stdout, report_re("EInOutError",
                                                 "File access denied."))
            self.assertTrue(p.stdout.startswith(b"Exception "), p.stdout)
            self.assertEqual(p.returncode, 1)
        self.assertEqual(self.read(NAME), data)

    @unittest.skipIf(harness.WINDOWS, "sharing is emulated with flock on POSIX")
    def test_lock_held_by_another_process(self):
        data = ledger(2)
        self.write(NAME, data)
        with open(self.path(NAME), "rb") as held:
            # Exclusively held: a sharing conflict, reported at once.
            fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
            self.assert_refused("I/O error 32.")
            self.assertEqual(self.read(NAME), data)
            # Held shared: the default mode shares everything, so the run
            # goes ahead.
            fcntl.flock(held, fcntl.LOCK_SH | fcntl.LOCK_NB)
            rc, out = self.run_tool(NAME, env=C, timeout=60)
            self.assertEqual(out, conversion(NAME, 2))
            self.assertEqual(rc, 0)

    def test_entry_count_beyond_32_bits(self):
        # 2^31 entries, sparse: the count does not fit, so the report comes
        # before anything is written to the console or the file.
        first = ledger(1)
        self.write(NAME, first)
        size = 2 ** 31 * ENTRY_SIZE
        try:
            os.truncate(self.path(NAME), size)
        except OSError as e:
            self.skipTest("no sparse file of that size here: %s" % e)
        rc, out = self.run_tool(NAME, env=C, timeout=60)
        self.assertRegex(out, report_re("ERangeError", "Range check error."))
        self.assertTrue(out.startswith(b"Exception "), out)
        self.assertEqual(rc, 1)
        self.assertEqual(os.path.getsize(self.path(NAME)), size)
        with open(self.path(NAME), "rb") as f:
            self.assertEqual(f.read(ENTRY_SIZE), first)


def queued(r):
    """How many bytes wait in the pipe, without taking them out."""
    return struct.unpack("i", fcntl.ioctl(r, termios.FIONREAD,
                                          b"\0\0\0\0"))[0]


class DuringARun(TempDirCase):
    """Runs disturbed on the way. A small pipe as standard output, left
    unread, holds the program at a dot in the middle of the file while the
    test acts."""

    def start(self, args, stdout, **kw):
        return subprocess.Popen(
            harness.command(args), cwd=self.dir, env=dict(os.environ, **C),
            stdout=stdout, stdin=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL if harness.RUNNER else None, **kw)

    def setUp(self):
        super().setUp()
        self.fds = set()
        self.addCleanup(lambda: [os.close(fd) for fd in self.fds])

    def small_pipe(self):
        """A pipe holding one page, so a long run soon fills it and waits."""
        r, w = os.pipe()
        self.fds |= {r, w}
        return r, w, fcntl.fcntl(r, fcntl.F_SETPIPE_SZ, 4096)

    def close(self, fd):
        os.close(fd)
        self.fds.discard(fd)

    def stalled_run(self, nonblocking=False):
        """Starts a conversion of a ledger longer than the pipe holds and
        returns once it is stopped at a dot in the middle of the file:
        (process, read end, pipe size, entry count, file before)."""
        r, w, size = self.small_pipe()
        if nonblocking:
            fcntl.fcntl(w, fcntl.F_SETFL, fcntl.fcntl(w, fcntl.F_GETFL)
                        | os.O_NONBLOCK)
        count = size + 500
        before = ledger(count, month=7)
        self.write(NAME, before)
        proc = self.start([NAME], w)
        self.close(w)
        self.wait_until_full(proc, r, size)
        return proc, r, size, count, before

    @staticmethod
    def drain(r):
        out = b""
        while chunk := os.read(r, 65536):
            out += chunk
        return out

    def wait_until_full(self, proc, r, size):
        """Returns once the program has filled the pipe and so is stopped
        at a dot in the middle of the file."""
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if queued(r) >= size:
                return
            if proc.poll() is not None:
                self.fail("ended before filling the pipe: %s" % proc.returncode)
            time.sleep(0.005)
        self.fail("the pipe never filled")

    def wait_until_asleep(self, proc):
        """Returns once the process sleeps (state S in /proc)."""
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            with open("/proc/%d/stat" % proc.pid) as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "S":
                    return
            if proc.poll() is not None:
                self.fail("ended while the pipe was full: %s" % proc.returncode)
            time.sleep(0.005)
        self.fail("never waited for room in the pipe")

    def test_output_refused_from_the_start(self):
        # The count line fails: exit code 1 (not death by SIGPIPE), and no
        # entry has been touched.
        data = ledger(3)
        self.write(NAME, data)
        r, w, _ = self.small_pipe()
        self.close(r)
        outputs = [("closed pipe", w)]
        if not harness.WINDOWS:
            full = os.open("/dev/full", os.O_WRONLY)
            self.fds.add(full)
            outputs.append(("full device", full))
        for what, fd in outputs:
            for args in ([NAME], []):
                with self.subTest(what, args=args):
                    proc = self.start(args, fd)
                    self.assertEqual(proc.wait(timeout=60), 1)
                    self.assertEqual(self.read(NAME), data)
        # The control: the same runs on a pipe that is read convert the
        # file and show the help text, so the refusals above were not a
        # program that fails whatever its output.
        for args, shown in (([NAME], conversion(NAME, 3)), ([], usage())):
            with self.subTest("readable pipe", args=args):
                r, w, _ = self.small_pipe()
                proc = self.start(args, w)
                self.close(w)
                out = self.drain(r)
                self.assertEqual(proc.wait(timeout=60), 0)
                self.assertEqual(out, shown)
        self.assertEqual(self.read(NAME), restamped(data))

    def test_pipe_closed_in_the_middle(self):
        # The read end is closed while the pipe is full, so the program's
        # next dot is the write that fails; reading the pipe first would
        # make room for more dots and entries than were counted.
        proc, r, size, count, before = self.stalled_run()
        header = (console("Konwertuję dane z ") + NAME.encode()
                  + console(". Ilość pozycji %d\r\n" % count))
        shown = queued(r) - len(header)
        self.close(r)
        self.assertEqual(proc.wait(timeout=60), 1)
        self.assertEqual(self.read(NAME), restamped(before, entries=shown))

    def test_file_cut_short_while_running(self):
        # The read that meets the new end fails; its report continues the
        # row of dots on the same line.
        proc, r, size, count, before = self.stalled_run()
        cut = count - 100
        os.truncate(self.path(NAME), cut * ENTRY_SIZE)
        out = self.drain(r)
        self.assertEqual(proc.wait(timeout=60), 1)
        header = (console("Konwertuję dane z ") + NAME.encode()
                  + console(". Ilość pozycji %d\r\n" % count))
        self.assertTrue(out.startswith(header + b"." * cut + b"Exception "),
                        out[-200:])
        self.assertRegex(out, report_re("EInOutError",
                                        "Read beyond end of file."))
        self.assertEqual(self.read(NAME),
                         restamped(before[:cut * ENTRY_SIZE]))

    @unittest.skipIf(harness.WINDOWS, "standard descriptors are POSIX")
    def test_standard_output_closed(self):
        # The data file must not take descriptor 1 and receive the console
        # text.
        data = ledger(3)
        self.write(NAME, data)
        proc = self.start([NAME], None, preexec_fn=lambda: os.close(1))
        self.assertEqual(proc.wait(timeout=60), 1)
        self.assertEqual(self.read(NAME), data)

    @unittest.skipIf(harness.WINDOWS, "non-blocking descriptors are POSIX")
    def test_non_blocking_output_that_fills_up_is_waited_for(self):
        # A full pipe is a slow reader, not a failure.
        proc, r, size, count, before = self.stalled_run(nonblocking=True)
        # Its next dot found the pipe full: it is asleep, waiting for room.
        self.wait_until_asleep(proc)
        out = self.drain(r)
        self.assertEqual(proc.wait(timeout=60), 0)
        self.assertEqual(out, conversion(NAME, count))
        self.assertEqual(self.read(NAME), restamped(before))

    @unittest.skipIf(harness.WINDOWS, "Ctrl+C reaches a Windows program "
                     "otherwise")
    def test_interrupt_does_not_stop_a_run(self):
        proc, r, size, count, before = self.stalled_run()
        os.kill(proc.pid, signal.SIGINT)
        out = self.drain(r)
        self.assertEqual(proc.wait(timeout=60), 0)
        self.assertEqual(out, conversion(NAME, count))
        self.assertEqual(self.read(NAME), restamped(before))


class OutputToAFile(TempDirCase):
    """Standard output appended to a log file that fills up: the row of
    dots and the file agree there as they do on a terminal."""

    def test_log_file_that_fills_up(self):
        # The dots go through the transcoding under a UTF-8 locale.
        for count, room, locale in ((1024, 5, "C"), (1024, 5, "C.UTF-8"),
                                    (30_000, 500, "C")):
            with self.subTest(entries=count, room=room, locale=locale):
                before = ledger(100) * (count // 100) + ledger(count % 100)
                self.write(NAME, before)
                header = (console("Konwertuję dane z ", locale) + NAME.encode()
                          + console(". Ilość pozycji %d\r\n" % count, locale))
                # A log already longer than the ledger, so that the limit
                # leaves the ledger's own writes alone.
                log = self.path("log")
                with open(log, "wb") as f:
                    f.truncate(len(before))
                limit = len(before) + len(header) + room

                def limited():
                    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

                with open(log, "ab") as out:
                    p = subprocess.run(
                        harness.command([NAME]), cwd=self.dir,
                        env=dict(os.environ, LC_ALL=locale), stdout=out,
                        stdin=subprocess.DEVNULL, preexec_fn=limited,
                        timeout=120)
                with open(log, "rb") as f:
                    f.seek(len(before))
                    self.assertEqual(f.read(), header + b"." * room)
                self.assertEqual(p.returncode, 1)
                data = self.read(NAME)
                converted = 0
                while (converted < count and
                       data[converted * ENTRY_SIZE:(converted + 1) * ENTRY_SIZE]
                       != before[converted * ENTRY_SIZE:
                                 (converted + 1) * ENTRY_SIZE]):
                    converted += 1
                self.assertEqual(converted, room, "entries converted")
                self.assertEqual(data, restamped(before, entries=room))


if __name__ == "__main__":
    unittest.main()
