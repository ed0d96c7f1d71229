"""The share benchmarks on tiny offices. bench/share.sh builds its FUSE
passthrough, mounts the office through it, counts each command's calls by
kind, and leaves no mount and no file system process behind, whether it
runs to the end or is interrupted with Ctrl-C in the middle of a command.
The passthrough serves writes as the file system below does them, each
counted by its kind. bench/share-repair.sh repairs an office on it, undoes
and verifies the repair, runs the loops, and checks every file against its
model after each. Times are printed, never looked at."""
import errno
import fcntl
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import unittest

import harness

HERE = os.path.dirname(os.path.abspath(__file__))
BENCH = os.path.join(HERE, "..", "..", "bench")
SHARE = os.path.join(BENCH, "share.sh")
SHARE_REPAIR = os.path.join(BENCH, "share-repair.sh")
KPRDATY = os.environ.get("PREVIEW_EXE", "")
KPRNAPRAW = os.environ.get("REPAIR_EXE", "")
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


class ShareCase(unittest.TestCase):
    """A benchmark script run in a work directory of its own."""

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

    def assert_nothing_left(self):
        self.assertEqual(mounts_under(self.work), [])
        self.assertEqual(os.listdir(os.path.join(self.work, "share")), [])
        self.assertEqual(processes_of(os.path.join(self.work, "latencyfs")),
                         [])

    def skip_if_refused(self, rc, err):
        # A system that will not let us mount (a container without the
        # right) is a reason to skip; anything else is a failure.
        if rc == 3 and b"the mount was refused" in err and (
                b"not permitted" in err or b"Permission denied" in err):
            self.skipTest("FUSE mount refused: " +
                          err.decode(errors="replace").strip())


@unittest.skipIf(harness.WINDOWS, "the share benchmark mounts a FUSE file "
                 "system: Linux only")
class ShareBench(ShareCase):
    def start(self, *args):
        return subprocess.Popen(
            [SHARE, "--kprdaty", KPRDATY, "--clients", "1", "--years", "1",
             *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            env=self.env, start_new_session=True)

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


def counted(path):
    """The counts latencyfs wrote: {kind: number}."""
    with open(path) as f:
        return dict((k, int(v)) for k, v in (line.split() for line in f))


@unittest.skipIf(harness.WINDOWS, "the share benchmark mounts a FUSE file "
                 "system: Linux only")
class Passthrough(unittest.TestCase):
    """Each kind of write through the passthrough, done on the files below
    it and counted."""

    def setUp(self):
        why = fuse_missing()
        if why:
            self.skipTest(why)
        self.work = os.path.realpath(tempfile.mkdtemp(prefix="latencyfs."))
        self.src = os.path.join(self.work, "src")
        self.mnt = os.path.join(self.work, "mnt")
        os.mkdir(self.src)
        os.mkdir(self.mnt)
        self.proc = None
        self.addCleanup(self.clean)
        exe = os.path.join(self.work, "latencyfs")
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "fuse3"],
                               capture_output=True, text=True, check=True)
        subprocess.run(["cc", "-O2", "-Wall", "-Wextra", "-Werror", "-o", exe,
                        os.path.join(BENCH, "latencyfs.c")] +
                       flags.stdout.split(), check=True)
        self.counts = os.path.join(self.work, "counts")
        self.ask = os.path.join(self.work, "ask")
        self.answer = os.path.join(self.work, "answer")
        os.mkfifo(self.ask)
        os.mkfifo(self.answer)
        self.proc = subprocess.Popen(
            [exe, "--counts", self.counts, "--ask", self.ask,
             "--answer", self.answer, self.src, self.mnt],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        said = self.proc.stdout.read()
        if said != b"mounted\n":
            err = self.proc.stderr.read()
            self.proc.wait()
            self.proc = None
            if b"not permitted" in err or b"Permission denied" in err:
                self.skipTest("FUSE mount refused: " +
                              err.decode(errors="replace").strip())
            self.fail("latencyfs did not mount: %r" % err)

    def unmount(self):
        """Unmounts and returns the counts."""
        subprocess.run(["fusermount3", "-u", self.mnt], check=True)
        self.assertEqual(self.proc.wait(timeout=60), 0)
        self.proc.stdout.close()
        self.proc.stderr.close()
        self.proc = None
        return counted(self.counts)

    def take(self):
        """The counts since the last taken, the file system still mounted:
        asked for, then read to the end of the answer."""
        with open(self.ask, "wb"):
            pass
        with open(self.answer) as f:
            return dict((k, int(v)) for k, v in
                        (line.split() for line in f))

    def clean(self):
        if self.proc is not None:
            subprocess.run(["fusermount3", "-uz", self.mnt])
            self.proc.kill()
            self.proc.wait()
            self.proc.stdout.close()
            self.proc.stderr.close()
        self.assertEqual(mounts_under(self.work), [])
        shutil.rmtree(self.work, ignore_errors=True)

    def test_every_kind_of_write_reaches_the_files_below(self):
        m, s = self.mnt, self.src
        os.mkdir(os.path.join(m, "d"), 0o750)
        self.assertTrue(os.path.isdir(os.path.join(s, "d")))
        new = os.path.join(m, "d", "f")
        fd = os.open(new, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o640)
        self.assertEqual(os.write(fd, b"x" * 1000), 1000)
        os.fsync(fd)
        os.close(fd)
        with open(os.path.join(s, "d", "f"), "rb") as f:
            self.assertEqual(f.read(), b"x" * 1000)
        self.assertEqual(os.stat(os.path.join(s, "d", "f")).st_mode & 0o777,
                         0o640)
        # An exclusive creation fails on a name there, a link's too, and
        # makes nothing where the link leads.
        os.symlink("elsewhere", os.path.join(s, "d", "ln"))
        for taken in (new, os.path.join(m, "d", "ln")):
            with self.assertRaises(FileExistsError):
                os.open(taken, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        self.assertFalse(os.path.lexists(os.path.join(s, "d", "elsewhere")))
        # Written in place, at an offset, under a lock another open of the
        # file cannot take.
        fd = os.open(new, os.O_RDWR)
        other = os.open(new, os.O_RDONLY)
        fcntl.flock(fd, fcntl.LOCK_EX)
        with self.assertRaises(BlockingIOError):
            fcntl.flock(other, fcntl.LOCK_SH | fcntl.LOCK_NB)
        self.assertEqual(os.pwrite(fd, b"yy", 5), 2)
        os.close(other)
        os.close(fd)
        with open(os.path.join(s, "d", "f"), "rb") as f:
            self.assertEqual(f.read(), b"xxxxxyy" + b"x" * 993)
        # A second name, its mode, owner and times, a rename.
        os.link(new, os.path.join(m, "d", "g"))
        self.assertEqual(os.stat(os.path.join(s, "d", "f")).st_nlink, 2)
        os.chmod(os.path.join(m, "d", "g"), 0o600)
        os.chown(os.path.join(m, "d", "g"), 4321, 4322)
        os.utime(os.path.join(m, "d", "g"), (1000000, 2000000))
        st = os.stat(os.path.join(s, "d", "f"))
        self.assertEqual((st.st_mode & 0o777, st.st_uid, st.st_gid,
                          st.st_mtime), (0o600, 4321, 4322, 2000000))
        os.truncate(os.path.join(m, "d", "g"), 400)
        self.assertEqual(os.stat(os.path.join(s, "d", "f")).st_size, 400)
        os.rename(os.path.join(m, "d", "g"), os.path.join(m, "d", "h"))
        self.assertEqual(sorted(os.listdir(os.path.join(s, "d"))),
                         ["f", "h", "ln"])
        dfd = os.open(os.path.join(m, "d"), os.O_RDONLY | os.O_DIRECTORY)
        os.fsync(dfd)
        os.close(dfd)
        for name in ("h", "f", "ln"):
            os.unlink(os.path.join(m, "d", name))
        os.rmdir(os.path.join(m, "d"))
        self.assertEqual(os.listdir(s), [])
        c = self.unmount()
        # Each write request once per call that made it; a lock twice (taken,
        # refused) and let go of as the files close.
        for kind, n in (("mkdir", 1), ("create", 1), ("fsync", 1),
                        ("fsyncdir", 1), ("link", 1), ("rename", 1),
                        ("unlink", 3), ("rmdir", 1), ("write", 2)):
            self.assertEqual(c[kind], n, kind)
        self.assertGreaterEqual(c["flock"], 2)
        self.assertGreaterEqual(c["setattr"], 4)

    def test_counts_taken_while_mounted_are_whole_and_each_their_own(self):
        with open(os.path.join(self.src, "f"), "wb") as f:
            f.write(b"x" * 5000)
        # A process that reads the file and ends: the release of its file
        # comes after its close has returned, yet is in the counts.
        script = "open(%r, 'rb').read()" % os.path.join(self.mnt, "f")
        for _ in range(20):
            subprocess.run([sys.executable, "-c", script], check=True)
            c = self.take()
            for kind in ("open", "flush", "release"):
                self.assertEqual(c[kind], 1, (kind, c))
            self.assertGreaterEqual(c["read"], 1)
            for kind in ("create", "write", "mkdir", "opendir"):
                self.assertEqual(c[kind], 0, (kind, c))
        # Asked while a file is open through the share: the answer waits
        # for its release.
        held = os.open(os.path.join(self.mnt, "f"), os.O_RDONLY)
        asked = threading.Event()
        answer = []

        def ask():
            with open(self.ask, "wb"):
                pass
            asked.set()
            with open(self.answer) as f:
                answer.append(f.read())

        taker = threading.Thread(target=ask)
        taker.start()
        asked.wait()
        os.close(held)
        taker.join()
        c = dict((k, int(v)) for k, v in
                 (line.split() for line in answer[0].splitlines()))
        for kind in ("open", "flush", "release"):
            self.assertEqual(c[kind], 1, (kind, c))
        # Taken counts start again from nothing: a listing alone, then
        # nothing at all.
        os.listdir(self.mnt)
        c = self.take()
        for kind in ("opendir", "releasedir"):
            self.assertEqual(c[kind], 1, (kind, c))
        for kind in ("open", "read", "release"):
            self.assertEqual(c[kind], 0, (kind, c))
        c = self.take()
        self.assertEqual([k for k, v in c.items() if v and k != "forget"], [])
        os.stat(os.path.join(self.mnt, "f"))
        c = self.unmount()
        self.assertEqual(c["lookup"], 1)
        self.assertEqual(c["open"] + c["opendir"], 0)

    def test_a_survey_asks_once_for_what_a_whole_ledger_is(self):
        # What each more ledger of a folder costs the scan: one look-up, one
        # look at the open file, its lock, one read, its close; a ledger
        # whose blocks cover it is never asked where its holes are.
        folder = os.path.join(self.src, "biuro", "a")
        os.makedirs(folder)

        def put(name, data):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)

        def scan():
            self.take()
            rc, out = harness.run(("--scan", "biuro"), self.mnt,
                                  env={"LC_ALL": "C"}, exe=KPRDATY)
            return rc, out, self.take()

        put("2008K880.6", harness.ledger(3, month=7))
        rc, out, one = scan()
        self.assertEqual(1, rc, out)
        for month in (7, 8, 9, 10):
            put("2008K880.%d" % month, harness.ledger(3, month=month + 1))
        rc, out, five = scan()
        self.assertEqual(1, rc, out)
        each = dict((k, (five.get(k, 0) - one.get(k, 0)) / 4)
                    for k in set(one) | set(five))
        self.assertEqual({"lookup": 1, "getattr": 1, "open": 1, "read": 1,
                          "flock": 1, "flush": 1, "release": 1},
                         dict((k, v) for k, v in each.items() if v), (one, five))

    def test_nothing_is_cached(self):
        # A change made below the share is seen at once through it: no
        # name, attribute, listing or content is kept.
        path = os.path.join(self.src, "f")
        with open(path, "wb") as f:
            f.write(b"one")
        seen = os.path.join(self.mnt, "f")
        with open(seen, "rb") as f:
            self.assertEqual(f.read(), b"one")
        with open(path, "wb") as f:
            f.write(b"three")
        self.assertEqual(os.stat(seen).st_size, 5)
        with open(seen, "rb") as f:
            self.assertEqual(f.read(), b"three")
        os.rename(path, path + "2")
        self.assertFalse(os.path.exists(seen))
        self.assertEqual(os.listdir(self.mnt), ["f2"])
        with open(os.path.join(self.mnt, "f2"), "ab") as f:
            f.write(b"!")
        with open(path + "2", "rb") as f:
            self.assertEqual(f.read(), b"three!")


@unittest.skipIf(harness.WINDOWS, "the share benchmark mounts a FUSE file "
                 "system: Linux only")
class ShareRepairBench(ShareCase):
    def start(self, *args):
        return subprocess.Popen(
            [SHARE_REPAIR, "--build", os.path.dirname(KPRNAPRAW),
             "--clients", "3", "--files", "4", "--entries", "30", *args],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env,
            start_new_session=True)

    def test_every_command_byte_checked_with_its_requests(self):
        proc = self.start("--delays", "local,0", "--rounds", "2")
        out, err = proc.communicate(timeout=900)
        self.skip_if_refused(proc.returncode, err)
        text = out.decode()
        self.assertEqual(proc.returncode, 0, text + err.decode())
        self.assertIn("12 ledger files, 3 to repair of 30 entries each",
                      text)
        labels = ("repair", "verify", "undo", "loop-1", "loop-32", "plan")
        runs = re.findall(r"^ *(\S+)  round (\d)  (\S+) +\d+\.\d+ s +"
                          r"\d+\.\d requests a repaired file  byte-checked$",
                          text, re.M)
        self.assertEqual(sorted(runs), sorted(
            (d, r, l) for d in ("local", "0") for r in ("1", "2")
            for l in labels))
        # The undo and the verify follow their repair.
        order = [l for d, r, l in runs if d == "local" and r == "1"]
        self.assertEqual(order.index("verify"), order.index("repair") + 1)
        self.assertEqual(order.index("undo"), order.index("verify") + 1)
        kinds = None
        rows = {}
        for line in text.splitlines():
            cells = [c.strip() for c in line.strip("|").split("|")]
            if cells[0] == "command":
                kinds = cells
            elif kinds and cells[0] in labels and len(cells) == len(kinds):
                rows[cells[0]] = dict(zip(kinds[1:], map(float, cells[1:])))
        self.assertEqual(sorted(rows), sorted(labels))
        # The repair makes the run's directory and its copies and flushes
        # them and the journal; the undo writes the files back.
        for kind in ("mkdir", "create", "write", "fsync", "fsyncdir"):
            self.assertGreater(rows["repair"][kind], 0, kind)
        for kind in ("write", "fsync"):
            self.assertGreater(rows["undo"][kind], 0, kind)
        for label in ("verify", "plan"):
            for kind in ("create", "write", "mkdir", "unlink", "rename"):
                self.assertEqual(rows[label][kind], 0, (label, kind))
        # The loop: a copy made, written once (30 entries), and perstam's
        # one write and flush of the file: where nobody watches, it moves
        # the whole file in one call.
        for label in ("loop-1", "loop-32"):
            self.assertEqual(rows[label]["create"], 1, label)
            self.assertEqual(rows[label]["write"], 2, label)
            self.assertEqual(rows[label]["fsync"], 1, label)
        self.assert_nothing_left()

    def test_ctrl_c_in_the_middle_of_a_command_unmounts(self):
        proc = self.start("--delays", "50")
        seen = b""
        while b"round 1  repair" not in seen:
            piece = proc.stdout.read1(4096)
            if not piece:
                err = proc.stderr.read()
                self.skip_if_refused(proc.wait(), err)
                self.fail("ended before the repair: %r %r" % (seen, err))
            seen += piece
        self.assertEqual(len(mounts_under(os.path.join(self.work, "share"))),
                         1)
        os.killpg(proc.pid, signal.SIGINT)
        proc.communicate(timeout=120)
        self.assertEqual(proc.returncode, 130)
        self.assert_nothing_left()


if __name__ == "__main__":
    unittest.main()
