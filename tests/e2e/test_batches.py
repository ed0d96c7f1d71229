"""The reads and writes a run makes on its file, by where standard output
leads: on a terminal, where a person watches the row of dots grow, in steps
of a hundredth of the file; to a pipe (as under kprnapraw) or a file, up to
256 entries a call, since on a share every call is a round trip. The file
ends the same, and so do the bytes shown. The calls on the data file are
counted with strace; under Wine they are the calls Wine makes for the
program, one for each read and write it asks for."""
import errno
import os
import pty
import re
import select
import shutil
import subprocess
import tty
import unittest

import harness
from harness import ENTRY_SIZE, TempDirCase, command, conversion

NAME = "2008K880.6"
C = {"LC_ALL": "C"}
STRACE = shutil.which("strace")
# Wine under a tracer starts slowly on a loaded machine.
LIMIT = 300
READS = {"read", "pread64", "readv", "preadv", "preadv2"}
WRITES = {"write", "pwrite64", "writev", "pwritev", "pwritev2"}
# A call and the bytes it asked for: the number after the buffer.
CALL = re.compile(r'(\w+)\(\d+, .*"(?:\.\.\.)?, (\d+)(?:, \d+)?\) += -?\d+')


class Batches(TempDirCase):
    # 300 entries: three to a step on a terminal. A 4 KiB boundary of the
    # file falls through the dates of entry 215, which is then written on
    # its own.
    COUNT = 300

    def setUp(self):
        if not STRACE:
            self.fail("strace is not installed (Debian package strace)")
        super().setUp()
        self.before = harness.ledger(self.COUNT)
        self.after = harness.restamped(self.before)
        self.log = self.path("strace.log")

    def traced(self):
        self.write(NAME, self.before)
        for old in os.listdir(self.dir):
            if old.startswith("strace."):
                os.remove(self.path(old))
        env = dict(os.environ, **C)
        # A sanitizer build: the leak check cannot work under a tracer.
        env["ASAN_OPTIONS"] = (os.environ.get("ASAN_OPTIONS", "") +
                               ":detect_leaks=0")
        # A log for each process, so that no call is split across lines.
        return [STRACE, "-ff", "-qq", "-o", self.log, "-e", "signal=none",
                "-e", "trace=" + ",".join(sorted(READS | WRITES)),
                "-P", self.path(NAME)] + command([NAME]), env

    def calls(self):
        """The reads and the writes made on the data file: those of whole
        entries (Wine itself reads the first bytes of a file it opens)."""
        reads = writes = 0
        for log in os.listdir(self.dir):
            if not log.startswith("strace.log."):
                continue
            with open(self.path(log)) as f:
                for line in f:
                    m = CALL.match(line)
                    if not m or int(m.group(2)) % ENTRY_SIZE:
                        continue
                    if m.group(1) in READS:
                        reads += 1
                    elif m.group(1) in WRITES:
                        writes += 1
        return reads, writes

    def run_to(self, where):
        """Runs the tool under strace with standard output to a "pipe", a
        "file" or a "terminal"; returns (exit code, the bytes written)."""
        cmd, env = self.traced()
        if where == "pipe":
            p = subprocess.run(cmd, cwd=self.dir, env=env, timeout=LIMIT,
                               stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
            return p.returncode, p.stdout
        if where == "file":
            with open(self.path("out"), "wb") as out:
                p = subprocess.run(cmd, cwd=self.dir, env=env, timeout=LIMIT,
                                   stdout=out, stderr=subprocess.DEVNULL)
            return p.returncode, self.read("out")
        pid, fd = pty.fork()
        if pid == 0:  # the child, in the new terminal
            try:
                # Raw: the bytes come through as written, CR LF untouched.
                tty.setraw(1)
                os.chdir(self.dir)
                os.execvpe(cmd[0], cmd, env)
            finally:
                os._exit(127)
        got = b""
        keyed = False
        ended = False
        try:
            while True:
                ready, _, _ = select.select([fd], [], [], LIMIT)
                if not ready:
                    self.fail("no end of the run on the terminal: %r"
                              % got[-200:])
                try:
                    piece = os.read(fd, 65536)
                except OSError as e:
                    if e.errno != errno.EIO:
                        raise
                    break
                if not piece:
                    break
                got += piece
                # Alone in the terminal's console, a Windows program asks
                # for a key before it ends, as it does when double-clicked.
                if harness.WINDOWS and not keyed and b"klawisz" in got:
                    keyed = True
                    os.write(fd, b"x")
            ended = True
        finally:
            if not ended:
                # A run that does not end must not outlive its case.
                try:
                    os.killpg(pid, 9)
                except ProcessLookupError:
                    pass
            _, status = os.waitpid(pid, 0)
            os.close(fd)
        return os.waitstatus_to_exitcode(status), got

    def test_calls_on_the_file_by_where_the_output_goes(self):
        # Reads and writes of the file: on a terminal a read of three
        # entries a step (100) and a write each, one more for entry 215;
        # elsewhere a read of 256 and one of 44, and entry 215 written alone
        # between the other two pieces of the first batch.
        want = {"terminal": (100, 101), "pipe": (2, 4), "file": (2, 4)}
        for where, calls in want.items():
            with self.subTest(output=where):
                rc, out = self.run_to(where)
                self.assertEqual(rc, 0, out[-300:])
                self.assertEqual(self.read(NAME), self.after)
                # A Windows console is drawn, not written byte by byte.
                if not (harness.WINDOWS and where == "terminal"):
                    self.assertEqual(out, conversion(NAME, self.COUNT))
                self.assertEqual(self.calls(), calls)


if __name__ == "__main__":
    unittest.main()
