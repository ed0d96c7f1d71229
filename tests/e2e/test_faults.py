"""Nothing is lost, on the real program: every system call on the data file
and every console write failed in turn (strace injects the failures), runs
killed at random moments, two runs on one file at once, and a file past
4 GiB.

After any of these a run has either finished, or stopped with the report
having converted a prefix of the entries and left the others as they were,
so that a plain re-run finishes the work.
"""
import fcntl
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import tempfile
import unittest

import harness
from harness import (ENTRY_SIZE, DATE_OFFSETS, TempDirCase, command,
                     conversion, restamped)

NAME = "2008K880.6"
C = {"LC_ALL": "C"}
STRACE = shutil.which("strace")
POSIX_ONLY = unittest.skipIf(harness.WINDOWS, "POSIX signals and system calls")


def random_ledger(count, tail=b"", seed=5):
    """`count` entries of random bytes, dates included, and what a run must
    make of them: (before, after). The first date of each entry is in July
    (so that every entry changes); in every fifth entry one of the others
    is empty. Built a column at a time, since some files are large."""
    size = count * ENTRY_SIZE
    before = bytearray(random.Random(seed).randbytes(size))
    first = DATE_OFFSETS[0]
    before[first + 1:size:ENTRY_SIZE] = b"\x07" * count
    after = bytearray(before)
    for offset in DATE_OFFSETS:
        for byte, value in ((1, 6), (2, 0xD8), (3, 0x07)):
            after[offset + byte:size:ENTRY_SIZE] = bytes([value]) * count
    for k, offset in enumerate(DATE_OFFSETS[1:], 1):
        for byte in range(4):
            column = slice(k * ENTRY_SIZE + offset + byte, size, 5 * ENTRY_SIZE)
            empty = bytes(len(range(*column.indices(size))))
            before[column] = empty
            after[column] = empty
    return bytes(before) + tail, bytes(after) + tail


def count_dots(out):
    """The dots after the count line."""
    end = out.find(b"\r\n")
    if end < 0:
        return 0
    rest = out[end + 2:]
    return len(rest) - len(rest.lstrip(b"."))


class Checks(TempDirCase):
    def assert_prefix_converted(self, data, before, after, failing=None,
                                killed=False):
        """Entries before `failing` (or as many as were converted) carry the
        new period, the others are as they were. Returns how many entries
        are converted.

        With `killed`, the next entry may be new up to a page boundary and
        old after it: the kernel ends a killed process's write at a page
        boundary, which no program can prevent for an entry that straddles
        one."""
        self.assertEqual(len(data), len(before))
        count = len(before) // ENTRY_SIZE
        if failing is None:
            failing = 0
            while (failing < count and
                   data[failing * ENTRY_SIZE:(failing + 1) * ENTRY_SIZE] ==
                   after[failing * ENTRY_SIZE:(failing + 1) * ENTRY_SIZE]):
                failing += 1
        self.assertTrue(0 <= failing <= count, failing)
        cut = failing * ENTRY_SIZE
        self.assertEqual(data[:cut], after[:cut],
                         "entries before %d are not all converted" % failing)
        if killed and data[cut:cut + ENTRY_SIZE] != before[cut:cut +
                                                             ENTRY_SIZE]:
            page = (cut // 4096 + 1) * 4096
            self.assertLess(page, cut + ENTRY_SIZE,
                            "entry %d is neither old nor new" % failing)
            self.assertEqual(data[cut:page], after[cut:page])
            self.assertEqual(data[page:cut + ENTRY_SIZE],
                             before[page:cut + ENTRY_SIZE])
            cut += ENTRY_SIZE
        self.assertEqual(data[cut:], before[cut:],
                         "entries from %d on are not as they were" % failing)
        return failing

    def assert_rerun_converges(self, after, count):
        rc, out = self.run_tool(NAME, env=C, timeout=300)
        self.assertEqual(out, conversion(NAME, count))
        self.assertEqual(rc, 0)
        self.assertEqual(self.read(NAME), after)
        rc, _ = self.run_tool(NAME, env=C, timeout=300)
        self.assertEqual(rc, 0)
        self.assertEqual(self.read(NAME), after)


# What each failing system call is, for the outcome it must lead to.
BEFORE_COUNT = {"newfstatat", "stat", "fstat", "statx", "lstat", "openat",
                "open", "flock", "fcntl"}
READS = {"pread64", "read", "preadv", "preadv2", "readv"}
WRITES = {"pwrite64", "write", "pwritev", "pwritev2", "writev"}
AFTER_LOOP = {"fsync", "fdatasync", "close"}

# errno name -> the report's message, and for a record write.
ERRORS = {
    "EIO": ("I/O error 1117.", "I/O error 1117."),
    "ENOSPC": ("I/O error 112.", "Disk full."),
}


@POSIX_ONLY
class SystemCallFaults(Checks):
    """Each call on the data file, and each console write, failed once."""
    COUNT = 3

    def setUp(self):
        if not STRACE:
            self.fail("strace is not installed (Debian package strace)")
        super().setUp()
        self.before, self.after = random_ledger(self.COUNT,
                                                tail=b"\xEE" * 150)
        self.assertEqual(self.after, restamped(self.before))

    def traced(self, path, inject=None, log=os.devnull, env=C):
        """Runs the program under strace, tracing the calls that touch
        `path` (relative to the test's directory), with standard output in
        the file "out"; returns (exit code, output)."""
        self.write(NAME, self.before)
        cmd = [STRACE, "-f", "-qq", "-o", log, "-P", path]
        if inject:
            cmd += ["-e", "inject=" + inject]
        full_env = dict(os.environ, **env)
        # A sanitizer build: the leak check cannot work under a tracer (and
        # the program allocates nothing for it to find).
        full_env["ASAN_OPTIONS"] = (os.environ.get("ASAN_OPTIONS", "") +
                                    ":detect_leaks=0")
        with open(self.path("out"), "wb") as out:
            p = subprocess.run(cmd + command([NAME]), cwd=self.dir,
                               stdout=out, stderr=subprocess.PIPE,
                               env=full_env, timeout=60)
        self.assertNotIn(b"strace: ", p.stderr.replace(
            b"strace: Requested path", b""))
        return p.returncode, self.read("out")

    def calls(self, path, env=C):
        """The calls a clean run makes on `path`, in order: (name, the how
        many-th call of that name it is)."""
        log = self.path("strace.log")
        rc, out = self.traced(path, log=log, env=env)
        self.assertEqual(rc, 0, out)
        seen = {}
        calls = []
        with open(log) as f:
            for line in f:
                m = re.match(r"(?:\d+ +)?(\w+)\(", line)
                if m:
                    name = m.group(1)
                    seen[name] = seen.get(name, 0) + 1
                    calls.append((name, seen[name]))
        return calls, out

    def check_outcome(self, rc, out, clean, what, error, console_call=False):
        if error == "EINTR":
            # An interrupted call is made again; the run goes on as if
            # nothing had happened.
            self.assertEqual(out, clean)
            self.assertEqual(rc, 0)
            self.assertEqual(self.read(NAME), self.after)
            return
        self.assertEqual(rc, 1, out)
        at = out.rfind(b"Exception EInOutError in module ")
        self.assertGreaterEqual(at, 0, out)
        shown, report = out[:at], out[at:]
        self.assertTrue(clean.startswith(shown), shown)
        message = ERRORS[error][1 if what in WRITES and not console_call
                                else 0]
        self.assertRegex(report, harness.report_re("EInOutError", message))
        dots = count_dots(shown)
        data = self.read(NAME)
        if console_call:
            done = self.assert_prefix_converted(data, self.before, self.after)
            self.assertEqual(dots, done)
        elif what in BEFORE_COUNT:
            self.assertEqual(shown, b"")
            self.assertEqual(data, self.before)
        elif what in READS:
            self.assert_prefix_converted(data, self.before, self.after, dots)
        elif what in WRITES:
            self.assert_prefix_converted(data, self.before, self.after,
                                         dots - 1)
        elif what in AFTER_LOOP:
            self.assertEqual(dots, self.COUNT)
            self.assertEqual(data, self.after)
        else:
            self.assert_prefix_converted(data, self.before, self.after)
        self.assert_rerun_converges(self.after, self.COUNT)

    def test_every_call_on_the_data_file(self):
        calls, clean = self.calls(NAME)
        names = {name for name, _ in calls}
        self.assertTrue({"pread64", "pwrite64"} & names or
                        (READS & names and WRITES & names), calls)
        for name, nth in calls:
            for error in ("EIO", "ENOSPC", "EINTR"):
                with self.subTest(call="%s #%d" % (name, nth), error=error):
                    rc, out = self.traced(
                        NAME, "%s:error=%s:when=%d" % (name, error, nth))
                    self.check_outcome(rc, out, clean, name, error)

    def test_every_console_write(self):
        # Standard output goes to a file so that strace can pick out the
        # writes to it; both console encodings, since they write
        # differently.
        for locale in harness.LOCALES:
            env = {"LC_ALL": locale}
            calls, clean = self.calls("out", env=env)
            writes = [nth for name, nth in calls if name in WRITES]
            self.assertGreaterEqual(len(writes), 3 + self.COUNT, calls)
            for nth in writes:
                for error in ("EIO", "EINTR"):
                    with self.subTest(locale=locale, write=nth, error=error):
                        rc, out = self.traced(
                            "out", "write:error=%s:when=%d" % (error, nth),
                            env=env)
                        self.check_outcome(rc, out, clean, "write", error,
                                           console_call=True)

    def test_report_that_cannot_be_written_still_ends_with_1(self):
        # Every console write fails from a point on, the report's own too:
        # nothing more is shown, and the exit code still tells.
        log = self.path("strace.log")
        self.traced("out", log=log)
        with open(log) as f:
            writes = [line for line in f if re.match(r"(\d+ +)?write\(", line)]
        first_dot = next(i for i, line in enumerate(writes, 1)
                         if re.search(r'write\(1, "\.+",', line))
        whole = conversion(NAME, self.COUNT)
        for nth, shown in ((1, b""),
                           (first_dot, whole[:count_line(self.COUNT)])):
            with self.subTest(write=nth):
                rc, out = self.traced("out", "write:error=EIO:when=%d+" % nth)
                self.assertEqual(out, shown)
                self.assertEqual(rc, 1)
                self.assert_prefix_converted(self.read(NAME), self.before,
                                             self.after)


@POSIX_ONLY
class PartialTransfers(Checks):
    """Every read and write of the file moves only a part of what it was
    asked for, as on a file system that takes transfers in pieces (FUSE,
    some network shares): the run continues each and ends as a clean one."""

    def test_reads_and_writes_in_pieces(self):
        shim = os.environ.get("PERSTAM_SHORT_IO")
        if not shim:
            self.fail("PERSTAM_SHORT_IO names no library: run through ctest")
        count = 1000
        before, after = random_ledger(count, tail=b"\xEE" * 77)
        self.write(NAME, before)
        log = self.path("cut short")
        env = dict(C, LD_PRELOAD=shim, PERSTAM_SHORT_IO_LOG=log,
                   ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "")
                   + ":verify_asan_link_order=0")
        rc, out = self.run_tool(NAME, env=env)
        self.assertEqual(out, conversion(NAME, count))
        self.assertEqual(rc, 0)
        self.assertEqual(self.read(NAME), after)
        # Reads and writes each cut short at least once for each of the
        # four batches of up to 256 entries a run into a pipe moves: neither
        # can have gone around the calls the library cuts.
        with open(log) as f:
            reads, writes = map(int, f.read().split())
        self.assertGreaterEqual(reads, 4)
        self.assertGreaterEqual(writes, 4)


def start(cwd, exe=None, stdout=subprocess.PIPE, preexec_fn=None):
    return subprocess.Popen(command([NAME], exe), cwd=cwd,
                            env=dict(os.environ, **C),
                            stdin=subprocess.DEVNULL, stdout=stdout,
                            preexec_fn=preexec_fn)


def read_until(fd, size, got=b""):
    """Reads from `fd` until `size` bytes have come, or the writer ends."""
    while len(got) < size:
        chunk = os.read(fd, 65536)
        if not chunk:
            break
        got += chunk
    return got


def read_all(fd, got=b""):
    while chunk := os.read(fd, 65536):
        got += chunk
    os.close(fd)
    return got


def count_line(count):
    """The length of the count line the console starts with."""
    out = conversion(NAME, count)
    return out.index(b"\r\n") + 2


def killable():
    """For a run to be killed: no core file, and the lowest priority, so
    that on a busy machine the test still sees it at work."""
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    os.nice(19)


@POSIX_ONLY
class KilledRuns(Checks):
    """A large file, the run killed at random moments, its console a pipe
    (one dot at a time) or the null device (many entries to a write):
    whatever was done is whole, and a plain re-run finishes."""
    COUNT = 100_000
    PIPE = 4096  # the console pipe: the run cannot get further ahead of us
    SIGNALS = (signal.SIGKILL,) * 4 + (signal.SIGTERM, signal.SIGQUIT)

    def test_killed_at_random_moments(self):
        before, after = random_ledger(self.COUNT, tail=b"\xEE" * 77, seed=11)
        for console in ("pipe", "null device"):
            with self.subTest(console=console):
                self.write(NAME, before)
                self.kill_runs(console == "pipe", before, after)
                self.assert_rerun_converges(after, self.COUNT)

    def kill_runs(self, pipe, before, after):
        # The kills come one after another on the same file, so later runs
        # start on a file that earlier ones left half converted.
        rnd = random.Random(7)
        done = 0
        for sig in self.SIGNALS:
            with self.subTest(signal=sig.name):
                # Only a run on the null device can finish before the
                # signal; then the file is as after a whole run.
                for _ in range(10):
                    target = rnd.randrange(1, self.COUNT * 4 // 5)
                    rc, out = self.killed_run(pipe, sig, target, after)
                    if rc != 0:
                        break
                    self.assertFalse(pipe, "a run got past a full pipe")
                    self.assertEqual(self.read(NAME), after)
                    self.write(NAME, before)
                    done = 0
                else:
                    self.fail("every run finished before the signal")
                self.assertEqual(rc, -sig)
                now = self.assert_prefix_converted(self.read(NAME), before,
                                                   after, killed=True)
                self.assertGreaterEqual(now, done)
                done = now
                if pipe:
                    # No report, no "Koniec.": the process just ends. Every
                    # entry shown as read has been written, but perhaps the
                    # one in hand.
                    self.assertTrue(conversion(NAME, self.COUNT)
                                    .startswith(out), out[-200:])
                    self.assertGreaterEqual(now, count_dots(out) - 1)
                    # It was stopped at a dot well before the last.
                    self.assertLess(now, self.COUNT)

    def killed_run(self, pipe, sig, target, after):
        """Starts a run, signals it once it has reached entry `target` (as
        its dots or the file show), and returns (exit code, console)."""
        if not pipe:
            proc = start(self.dir, stdout=subprocess.DEVNULL,
                         preexec_fn=killable)
            self.wait_for_entry(proc, target, after)
            proc.send_signal(sig)
            return proc.wait(timeout=120), b""
        r, w = os.pipe()
        fcntl.fcntl(w, fcntl.F_SETPIPE_SZ, self.PIPE)
        proc = start(self.dir, stdout=w, preexec_fn=killable)
        os.close(w)
        out = read_until(r, count_line(self.COUNT) + target)
        proc.send_signal(sig)
        out = read_all(r, out)
        return proc.wait(timeout=120), out

    def wait_for_entry(self, proc, target, after):
        """Returns once entry `target` of the file is converted, or the run
        has ended."""
        want = after[target * ENTRY_SIZE:(target + 1) * ENTRY_SIZE]
        fd = os.open(self.path(NAME), os.O_RDONLY)
        try:
            while (os.pread(fd, ENTRY_SIZE, target * ENTRY_SIZE) != want
                   and proc.poll() is None):
                pass
        finally:
            os.close(fd)


@POSIX_ONLY
class TwoRunsAtOnce(Checks):
    """Two runs on one file: either both finish, or one is refused with a
    sharing conflict before it touches anything; after them the file is
    converted and nothing is torn."""
    COUNT = 30_000
    PIPE = 4096  # the first run's console: it waits once this is full

    def rounds(self, exe=None, both_finish=False):
        rnd = random.Random(3)
        before, after = random_ledger(self.COUNT, seed=13)
        whole = conversion(NAME, self.COUNT)
        refused = re.compile(b"\\A" + harness.report_re(
            "EInOutError", "I/O error 32.").pattern)
        outcomes = set()
        for round_ in range(4):
            with self.subTest(round=round_):
                self.write(NAME, before)
                r, w = os.pipe()
                fcntl.fcntl(w, fcntl.F_SETPIPE_SZ, self.PIPE)
                first = start(self.dir, exe, stdout=w)
                os.close(w)
                head = b""
                if round_:
                    # The second starts while the first is under way: at a
                    # random point of its run, or held up by its console.
                    head = read_until(r, rnd.randrange(
                        count_line(self.COUNT), self.PIPE))
                second = start(self.dir, exe)
                results = []
                out = second.stdout.read()
                second.stdout.close()
                results.append((second.wait(timeout=120), out))
                out = read_all(r, head)
                results.append((first.wait(timeout=120), out))
                finished = 0
                for rc, out in results:
                    if rc == 0:
                        self.assertEqual(out, whole)
                        finished += 1
                    else:
                        self.assertFalse(both_finish, out[-200:])
                        self.assertRegex(out, refused)
                        self.assertEqual(rc, 1)
                self.assertGreaterEqual(finished, 1)
                outcomes.add(finished)
                self.assertEqual(self.read(NAME), after)
        return outcomes

    def test_sharing_runs_both_finish(self):
        self.rounds(both_finish=True)

    def test_with_colours_file_the_second_may_be_refused(self):
        # A colours file beside the program makes it open the data file
        # for itself alone.
        os.mkdir(self.path("bin"))
        exe = os.path.join(self.path("bin"), os.path.basename(harness.EXE))
        shutil.copy2(harness.EXE, exe)
        with open(self.path("bin/kolory.qx"), "wb") as f:
            f.write(bytes([0x1E, 0x0F, 0x1F, 0x70, 7, 2, 0x0F, 0x0F, 0x4F,
                           0x0F, 0x70]))
        outcomes = self.rounds(exe)
        # Started while the first holds the file, the second is refused.
        self.assertIn(1, outcomes)


@unittest.skipIf(os.environ.get("PERSTAM_SKIP_HUGE"),
                 "files of gigabytes are left to the plain build")
class BeyondFourGiB(Checks):
    """A sparse file past 4 GiB, on both builds: the entries that straddle
    the 2 GiB and 4 GiB marks, entries in batches whose reads and writes
    start past 2^31 and past 2^32, and the last ones are converted like any
    other. An offset kept in 32 bits, signed or not, anywhere from the
    conversion down to the system call, reads or writes some of them at
    the wrong place (or fails), and a size kept so miscounts them."""

    def test_far_end(self):
        count = 2 ** 32 // ENTRY_SIZE + 1000
        if shutil.disk_usage(self.dir).free < count * ENTRY_SIZE + 2 ** 31:
            self.skipTest("not enough free disk for %d bytes" %
                          (count * ENTRY_SIZE))
        batch = 256  # entries a read moves in a file this size
        past = {}
        for mark in (2 ** 31, 2 ** 32):
            # The first batch that starts beyond the mark, and an entry in
            # the middle of it.
            first = -(-mark // (batch * ENTRY_SIZE)) * batch
            self.assertGreater(first * ENTRY_SIZE, mark)
            past[mark] = {first, first + 100}
        marks = ({0, 2 ** 31 // ENTRY_SIZE, 2 ** 31 // ENTRY_SIZE + 1,
                  2 ** 32 // ENTRY_SIZE, 2 ** 32 // ENTRY_SIZE + 1, count - 1}
                 | past[2 ** 31] | past[2 ** 32])
        entries = {i: random_ledger(1, seed=i)[0] for i in marks}
        tail = b"\xEE" * 123
        with open(self.path(NAME), "wb") as f:
            for i, entry in entries.items():
                f.seek(i * ENTRY_SIZE)
                f.write(entry)
            f.seek(count * ENTRY_SIZE)
            f.write(tail)
        self.addCleanup(os.remove, self.path(NAME))

        # The dots go to a file: there many go in one write, which keeps
        # ten million of them quick under Wine too. It lies outside the
        # directory of the run, which a retry compares.
        log = tempfile.mkdtemp(prefix="perstam-e2e-out-")
        self.addCleanup(shutil.rmtree, log, True)
        log = os.path.join(log, "out")

        def attempt():
            with open(log, "wb") as out:
                rc = subprocess.run(
                    command([NAME]), cwd=self.dir, env=dict(os.environ, **C),
                    stdin=subprocess.DEVNULL, stdout=out,
                    stderr=subprocess.DEVNULL if harness.RUNNER else None,
                    timeout=1200).returncode
            with open(log, "rb") as f:
                return rc, f.read()

        rc, out = harness.retried(attempt, self.dir)
        self.assertEqual(out, conversion(NAME, count))
        self.assertEqual(rc, 0)
        self.assertEqual(os.path.getsize(self.path(NAME)),
                         count * ENTRY_SIZE + len(tail))
        with open(self.path(NAME), "rb") as f:
            for i, entry in sorted(entries.items()):
                f.seek(i * ENTRY_SIZE)
                self.assertEqual(f.read(ENTRY_SIZE), restamped(entry),
                                 "entry %d" % i)
            f.seek(count * ENTRY_SIZE)
            self.assertEqual(f.read(), tail)


if __name__ == "__main__":
    unittest.main()
