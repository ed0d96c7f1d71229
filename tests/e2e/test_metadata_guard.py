"""The kernel's guard on metadata: once a repair carries out its plan,
perstam may not change a file's permission bits, owner, times, extended
attributes or inode flags outside the trees (nor inside them: it needs
none of it), which the guard on writes does not cover. A perstam stand-in
tries each on a file outside the office, then runs the real perstam: each
try fails with EPERM, the file is as it was, and the repair goes through.
The journal's first line and the JSON name the guards in force."""
import fcntl
import json
import os
import struct
import subprocess
import sys
import unittest

import harness
from harness import ledger
from test_repair import DONE, RepairCase, read_journal
from test_scan import landlock_abi

# Each call the stand-in tries, and the word it prints for how it went.
STAND_IN = r'''#!PYTHON -I
import errno, fcntl, os, struct, sys
target = TARGET
# What it found goes into the tree, where it may write (the journal keeps
# only some of perstam's words).
said = open(SAID, "a")
def attempt(name, call):
    try:
        call()
        said.write("%s: done\n" % name)
    except OSError as e:
        said.write("%s: %s\n" % (name, errno.errorcode.get(e.errno, e.errno)))
st = os.stat(target)
attempt("chmod", lambda: os.chmod(target, 0o666))
attempt("chown", lambda: os.chown(target, st.st_uid, st.st_gid))
attempt("lchown", lambda: os.lchown(target, st.st_uid, st.st_gid))
attempt("utime", lambda: os.utime(target, (0, 0)))
attempt("setxattr", lambda: os.setxattr(target, "user.perstam", b"1"))
attempt("removexattr", lambda: os.removexattr(target, "user.kept"))
fd = os.open(target, os.O_RDONLY)
attempt("fchmod", lambda: os.fchmod(fd, 0o666))
attempt("fchown", lambda: os.fchown(fd, st.st_uid, st.st_gid))
attempt("futimens", lambda: os.utime(fd, (0, 0)))
attempt("fsetxattr", lambda: os.setxattr(fd, "user.perstam", b"1"))
flags = struct.unpack("l", fcntl.ioctl(fd, 0x80086601, b"\0" * 8))[0]
attempt("setflags", lambda: fcntl.ioctl(fd, 0x40086602,
                                        struct.pack("l", flags | 0x80)))
os.close(fd)
said.close()
os.execv(REAL, [REAL] + sys.argv[1:])
'''
CALLS = ("chmod", "chown", "lchown", "utime", "setxattr", "removexattr",
         "fchmod", "fchown", "futimens", "fsetxattr", "setflags")


def kernel_has_seccomp():
    with open("/proc/self/status") as f:
        return any(line.startswith("Seccomp:") for line in f)


def inode_flags(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        return struct.unpack("l", fcntl.ioctl(fd, 0x80086601, b"\0" * 8))[0]
    finally:
        os.close(fd)


def metadata(path):
    st = os.stat(path)
    xattrs = {name: os.getxattr(path, name) for name in os.listxattr(path)}
    return (st.st_mode, st.st_uid, st.st_gid, st.st_atime_ns,
            st.st_mtime_ns, xattrs, inode_flags(path))


@unittest.skipIf(harness.WINDOWS or harness.RUNNER,
                 "seccomp is Linux's; the stand-in is a native script")
class MetadataGuard(RepairCase):
    def test_perstam_may_change_no_metadata_outside_the_trees(self):
        if not kernel_has_seccomp():
            self.skipTest("this kernel takes no seccomp filter")
        target = self.path("poza/plik")
        os.makedirs(os.path.dirname(target))
        with open(target, "wb") as f:
            f.write(b"not the office's")
        os.chmod(target, 0o640)
        os.setxattr(target, "user.kept", b"kept")
        before = metadata(target)
        bin_dir = os.path.dirname(self.repair_exe)
        program = os.path.join(bin_dir, os.path.basename(harness.EXE))
        real = os.path.join(bin_dir, "perstam-real")
        os.replace(program, real)
        with open(program, "w") as f:
            f.write(STAND_IN.replace("PYTHON", sys.executable, 1)
                    .replace("TARGET", repr(target), 1)
                    .replace("SAID", repr(self.path("biuro/said.txt")), 1)
                    .replace("REAL", repr(real)))
        os.chmod(program, 0o755)
        original = ledger(2, month=7, seed=5)
        path = self.path("biuro/a/2008K880.6")
        os.makedirs(os.path.dirname(path))
        with open(path, "wb") as f:
            f.write(original)
        rc, out = self.repair("--backup=kopie", "--yes", "--json", "biuro")
        self.assertEqual(DONE, rc, out)
        doc = json.loads(out)
        self.assertIn("seccomp", doc["run"]["guards"])
        with open(self.path("biuro/said.txt")) as f:
            said = f.read()
        for call in CALLS:
            self.assertIn("%s: EPERM\n" % call, said)
        self.assertEqual(before, metadata(target))
        with open(path, "rb") as f:
            self.assertEqual(harness.restamped(original, 6, 2008), f.read())
        self.assertEqual([("biuro/a/2008K880.6", "repaired")],
                         [(r["path"], r["result"]) for r in doc["results"]])


@unittest.skipIf(harness.WINDOWS or harness.RUNNER,
                 "seccomp is Linux's; the probe is loaded into a native run")
class OwnMetadataGuard(RepairCase):
    """kprnapraw itself, once it carries out its plan, and kprdaty from
    its start: a chmod its own code would make at its end (a library
    loaded into it tries one) fails with EPERM, the file as it was."""

    def test_no_chmod_by_name_in_the_programs_themselves(self):
        if not kernel_has_seccomp():
            self.skipTest("this kernel takes no seccomp filter")
        lib = os.environ.get("PERSTAM_WRITE_PROBE_LIB")
        if not lib:
            self.fail("PERSTAM_WRITE_PROBE_LIB names no library: run "
                      "through ctest")
        target = self.path("poza/plik")
        os.makedirs(os.path.dirname(target))
        with open(target, "wb") as f:
            f.write(b"not the office's")
        os.chmod(target, 0o640)
        path = self.path("biuro/a/2008K880.6")
        os.makedirs(os.path.dirname(path))
        env = dict(os.environ, LC_ALL="C", LD_PRELOAD=lib,
                   PERSTAM_CHMOD_PROBE=target,
                   ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "")
                   + ":verify_asan_link_order=0")
        for what, argv in (
                ("kprnapraw", [self.repair_exe, "--backup=kopie", "--yes",
                               "biuro"]),
                ("kprdaty", [os.environ["PREVIEW_EXE"], "--scan",
                             "biuro"])):
            with self.subTest(what):
                with open(path, "wb") as f:
                    f.write(ledger(2, month=7, seed=7))
                p = subprocess.run(argv, cwd=self.dir, env=env,
                                   stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE,
                                   stdin=subprocess.DEVNULL, timeout=60)
                self.assertIn(b"chmod-probe: refused 1\n", p.stderr,
                              p.stdout)
                self.assertEqual(0o640, os.stat(target).st_mode & 0o777)


class GuardsNamed(RepairCase):
    """The guards a run had: on Linux Landlock where the kernel has it and
    the seccomp filter; on Windows none, and the field says so."""

    def test_the_journals_first_line_and_the_json_name_them(self):
        path = self.path("biuro/a/2008K880.6")
        os.makedirs(os.path.dirname(path))
        with open(path, "wb") as f:
            f.write(ledger(2, month=7, seed=6))
        rc, out = self.repair("--backup=kopie", "--yes", "--json", "biuro")
        self.assertEqual(DONE, rc, out)
        if harness.WINDOWS:
            want = []
        else:
            want = ((["landlock"] if landlock_abi() >= 1 else []) +
                    (["seccomp"] if kernel_has_seccomp() else []))
        self.assertEqual(want, json.loads(out)["run"]["guards"])
        (run,) = self.run_directories()
        started = read_journal(os.path.join(self.path("kopie"), run,
                                            "journal.jsonl"))[0]
        self.assertEqual("started", started["step"])
        self.assertEqual(want, started["guards"])


if __name__ == "__main__":
    unittest.main()
