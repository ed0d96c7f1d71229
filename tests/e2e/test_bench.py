"""bench/share.sh on a tiny office: it builds its FUSE passthrough, mounts
the office through it, counts each command's calls by kind, and leaves no
mount and no file system process behind, whether it runs to the end or is
interrupted with Ctrl-C in the middle of a command. Times are printed, never
looked at."""
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import unittest

import harness

HERE = os.path.dirname(os.path.abspath(__file__))
SHARE = os.path.join(HERE, "..", "..", "bench", "share.sh")
KPRDATY = os.environ.get("PREVIEW_EXE", "")
LABELS = ("scan", "one-by-one", "xargs-8", "xargs-32")


def fuse_missing():
    """Why FUSE cannot be used here, or None."""
    for tool in ("cc", "pkg-config", "fusermount3"):
        if not shutil.which(tool):
            return "no %s (Debian: gcc, pkg-config, fuse3)" % tool
    if subprocess.run(["pkg-config", "--exists", "fuse3"]).returncode != 0:
        return "no libfuse3 to build against (Debian: libfuse3-dev)"
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse"
    return None


def mounts_under(path):
    with open("/proc/self/mounts", encoding="utf-8") as f:
        return [line for line in f if line.split()[1].startswith(path)]


def processes_of(exe):
    """The processes running the executable `exe`."""
    found = []
    for pid in os.listdir("/proc"):
        try:
            if pid.isdigit() and os.readlink("/proc/%s/exe" % pid) == exe:
                found.append(int(pid))
        except OSError:
            pass
    return found


@unittest.skipIf(harness.WINDOWS, "the share benchmark mounts a FUSE file "
                 "system: Linux only")
class ShareBench(unittest.TestCase):
    def setUp(self):
        why = fuse_missing()
        if why:
            self.skipTest(why)
        self.work = os.path.realpath(tempfile.mkdtemp(prefix="share-bench."))
        self.addCleanup(self.clean)
        self.env = dict(os.environ, BENCH_DIR=self.work, LC_ALL="C")

    def clean(self):
        # Whatever a failing run left: never remove files under a mount,
        # nor while a file system process may still write its counts there.
        for line in mounts_under(self.work):
            subprocess.run(["fusermount3", "-uz", line.split()[1]])
        for pid in processes_of(os.path.join(self.work, "latencyfs")):
            try:
                fd = os.pidfd_open(pid)
            except OSError:
                continue
            try:
                os.kill(pid, signal.SIGTERM)
                poll = select.poll()
                poll.register(fd, select.POLLIN)
                poll.poll(60000)
            except OSError:
                pass
            finally:
                os.close(fd)
        shutil.rmtree(self.work, ignore_errors=True)

    def start(self, *args):
        return subprocess.Popen(
            [SHARE, "--kprdaty", KPRDATY, "--clients", "1", "--years", "1",
             *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            env=self.env, start_new_session=True)

    def skip_if_refused(self, rc, err):
        # A system that will not let us mount (a container without the
        # right) is a reason to skip; anything else is a failure.
        if rc == 3 and b"the mount was refused" in err and (
                b"not permitted" in err or b"Permission denied" in err):
            self.skipTest("FUSE mount refused: " +
                          err.decode(errors="replace").strip())

    def assert_nothing_left(self):
        self.assertEqual(mounts_under(self.work), [])
        self.assertEqual(os.listdir(os.path.join(self.work, "share")), [])
        self.assertEqual(processes_of(os.path.join(self.work, "latencyfs")),
                         [])

    def test_every_command_at_every_delay_with_its_calls(self):
        proc = self.start("--delays", "0,2", "--rounds", "2")
        out, err = proc.communicate(timeout=600)
        self.skip_if_refused(proc.returncode, err)
        text = out.decode()
        self.assertEqual(proc.returncode, 0, text + err.decode())
        self.assertIn("ledger files: 12 in 2 directories", text)
        runs = re.findall(r"^ *(\d+) ms  round (\d)  (\S+) +\d+\.\d+ s +"
                          r"(\d+\.\d\d) calls a file$", text, re.M)
        self.assertEqual(sorted((d, r, l) for d, r, l, _ in runs),
                         sorted((d, r, l) for d in ("0", "2")
                                for r in ("1", "2") for l in LABELS))
        # The order of the commands turns from one round to the next.
        self.assertEqual([l for d, r, l, _ in runs[:5]], list(LABELS) +
                         ["one-by-one"])
        rows = 0
        for line in text.splitlines():
            cells = [c.strip() for c in line.strip("|").split("|")]
            if line.startswith("|") and cells[0] in LABELS:
                rows += 1
                kinds = dict(zip(("command", "all", "lookup", "getattr",
                                  "open", "read", "flock", "flush",
                                  "release"), cells))
                with self.subTest(command=kinds["command"]):
                    # Each ledger file opened, closed and let go of once,
                    # and read; only the scan takes a lock on it.
                    self.assertEqual(kinds["open"], "1.00")
                    self.assertEqual(kinds["flush"], "1.00")
                    self.assertEqual(kinds["release"], "1.00")
                    self.assertGreaterEqual(float(kinds["read"]), 1)
                    self.assertGreaterEqual(float(kinds["lookup"]), 1)
                    self.assertEqual(kinds["flock"], "1.00"
                                     if kinds["command"] == "scan" else "0.00")
        self.assertEqual(rows, 4)
        self.assert_nothing_left()

    def test_ctrl_c_in_the_middle_of_a_command_unmounts(self):
        # 50 ms a call: the scan of 12 files takes several seconds, so the
        # interrupt comes while it runs on the mounted share.
        proc = self.start("--delays", "50")
        seen = b""
        while b"round 1  scan" not in seen:
            piece = proc.stdout.read1(4096)
            if not piece:
                err = proc.stderr.read()
                self.skip_if_refused(proc.wait(), err)
                self.fail("ended before the scan: %r %r" % (seen, err))
            seen += piece
        self.assertEqual(len(mounts_under(os.path.join(self.work, "share"))),
                         1)
        os.killpg(proc.pid, signal.SIGINT)   # Ctrl-C: the whole group
        proc.communicate(timeout=120)
        self.assertEqual(proc.returncode, 130)
        self.assert_nothing_left()


if __name__ == "__main__":
    unittest.main()
