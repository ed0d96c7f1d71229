"""Shared pieces of the end-to-end tests.

The program under test is PERSTAM_EXE, started through the optional
PERSTAM_RUNNER prefix (e.g. "wine"), so the same cases run against the Linux
and the Windows build.
"""
import os
import random
import shlex
import shutil
import struct
import subprocess
import tempfile
import unittest

EXE = os.environ.get("PERSTAM_EXE", "")
RUNNER = shlex.split(os.environ.get("PERSTAM_RUNNER", ""))
WINDOWS = EXE.lower().endswith(".exe")

ENTRY_SIZE = 400
DATE_OFFSETS = (10, 14, 18, 22, 26)


def cp852(text):
    return text.encode("cp852")


def date_bytes(day, month, year):
    return struct.pack("<BBH", day, month, year)


def make_entry(dates, seed=0):
    """An entry whose non-date bytes are pseudo-random (from seed), with the
    five given dates (tuples (day, month, year), or None for empty)."""
    rnd = random.Random(seed)
    entry = bytearray(rnd.getrandbits(8) for _ in range(ENTRY_SIZE))
    for offset, d in zip(DATE_OFFSETS, dates):
        entry[offset:offset + 4] = b"\0\0\0\0" if d is None else date_bytes(*d)
    return bytes(entry)


def restamped(entry, month, year):
    """What the re-stamp rule makes of one entry."""
    out = bytearray(entry)
    for offset in DATE_OFFSETS:
        if out[offset:offset + 4] != b"\0\0\0\0":
            out[offset + 1] = month
            out[offset + 2:offset + 4] = struct.pack("<H", year)
    return bytes(out)


def ledger(count, month=7, year=2008, seed=1):
    """`count` entries dated (day, month, year), the last date empty."""
    return b"".join(
        make_entry([((i + k) % 28 + 1, month, year) for k in range(4)] + [None],
                   seed=seed + i)
        for i in range(count))


def run(args, cwd, env=None, exe=None, timeout=60, stdin=None):
    """Runs the program; returns (exit code, stdout bytes)."""
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    cmd = RUNNER + [exe or EXE] + list(args)
    p = subprocess.run(cmd, cwd=cwd, env=full_env, stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL if RUNNER else None,
                       timeout=timeout, stdin=stdin or subprocess.DEVNULL)
    return p.returncode, p.stdout


class TempDirCase(unittest.TestCase):
    """Each test gets its own working directory."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="perstam-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def run_tool(self, *args, **kw):
        return run(args, self.dir, **kw)
