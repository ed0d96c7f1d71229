"""Shared pieces of the end-to-end tests.

The program under test is PERSTAM_EXE, started through the optional
PERSTAM_RUNNER prefix (e.g. "wine"), so the same cases run against the Linux
and the Windows build.
"""
import hashlib
import os
import random
import re
import shlex
import select
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest

EXE = os.environ.get("PERSTAM_EXE", "")
RUNNER = shlex.split(os.environ.get("PERSTAM_RUNNER", ""))
WINDOWS = EXE.lower().endswith(".exe")
# The name the failure report gives for the running executable.
MODULE = os.path.basename(EXE)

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


def restamped(data, month=6, year=2008, entries=None):
    """What a run makes of a file image (or of one entry): its first
    `entries` whole entries (all of them by default) re-stamped, the rest
    and the bytes past the last whole entry as they were."""
    out = bytearray(data)
    if entries is None:
        entries = len(data) // ENTRY_SIZE
    new = struct.pack("<BH", month, year)
    for start in range(0, entries * ENTRY_SIZE, ENTRY_SIZE):
        for offset in DATE_OFFSETS:
            at = start + offset
            if out[at:at + 4] != b"\0\0\0\0":
                out[at + 1:at + 4] = new
    return bytes(out)


def ledger(count, month=7, year=2008, seed=1):
    """`count` entries dated (day, month, year), the last date empty."""
    return b"".join(
        make_entry([((i + k) % 28 + 1, month, year) for k in range(4)] + [None],
                   seed=seed + i)
        for i in range(count))


def command(args, exe=None):
    """The command line that runs the program with these arguments."""
    return RUNNER + [exe or EXE] + list(args)


def runner_glitch(returncode, stdout):
    """True for a run that Wine, not the program, may have spoiled. The
    program never ends with code 1 without having written anything (the
    failure report at the least), yet under a loaded Wine a run very rarely
    comes back that way before the program wrote a byte. Natively it never
    happens."""
    return bool(RUNNER) and returncode == 1 and stdout == b""


# Where each retry is recorded for the whole suite (the Windows build sets
# it); the suite fails when more than a few are made (README, Windows).
RETRY_LOG = os.environ.get("PERSTAM_RETRY_LOG", "")
# Files up to this size are compared byte for byte, larger ones by their
# size and times alone.
_COMPARED_BYTES = 1 << 20


def tree_state(top):
    """What a run could have changed under `top`: each entry's kind, size,
    times and inode, and the bytes of the files that are not large."""
    state = {}
    for root, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(root, name)
            try:
                st = os.lstat(path)
            except FileNotFoundError:
                continue
            key = (stat.S_IFMT(st.st_mode), st.st_mode, st.st_size,
                   st.st_mtime_ns, st.st_ctime_ns, st.st_ino)
            if stat.S_ISREG(st.st_mode) and st.st_size <= _COMPARED_BYTES:
                with open(path, "rb") as f:
                    key += (hashlib.sha256(f.read()).hexdigest(),)
            state[os.path.relpath(path, top)] = key
    return state


def current_test():
    """The id of the test case whose code is running, for messages."""
    frame = sys._getframe(1)
    while frame:
        case = frame.f_locals.get("self")
        if isinstance(case, unittest.TestCase):
            return case.id()
        frame = frame.f_back
    return "(no test)"


def retried(attempt, cwd, spoiled=None):
    """Runs `attempt()`, which returns (exit code, output, ...), once more
    when Wine spoiled it (`spoiled(result)`, by default runner_glitch).
    The retry rests on the belief that such a run touched nothing, so the
    working directory is compared before and after it, and a change fails
    the test. Every retry is printed with the test's name and recorded in
    RETRY_LOG."""
    spoiled = spoiled or (lambda r: runner_glitch(r[0], r[1]))
    before = tree_state(cwd) if RUNNER else None
    result = attempt()
    if not RUNNER or not spoiled(result):
        return result
    test = current_test()
    after = tree_state(cwd)
    changed = sorted(name for name in set(before) | set(after)
                     if before.get(name) != after.get(name))
    note = ("harness: %s: Wine ended a run with code %s and no output; %s"
            % (test, result[0], "it changed %s" % ", ".join(changed)
               if changed else "nothing changed, so it is run again"))
    print(note, file=sys.stderr, flush=True)
    if RETRY_LOG:
        with open(RETRY_LOG, "a") as log:
            log.write(note + "\n")
    if changed:
        raise AssertionError("a run Wine ended with code 1 and no output "
                             "changed the directory: " + ", ".join(changed))
    return attempt()


# How long a helper's answer may take before the test fails: far more
# than any answer takes, and far less than the suite's own limit.
HELPER_LIMIT = 120


def helper(case, argv, **kw):
    """Starts a helper process (a swapper, a holder, a probe) that ends
    with the test `case`, whatever the program under test does: in a
    session of its own, its whole group killed and reaped by the test's
    cleanup. Its standard output is unbuffered, for line_within."""
    p = subprocess.Popen(argv, start_new_session=True, bufsize=0, **kw)

    def end():
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        p.wait(timeout=HELPER_LIMIT)
        for stream in (p.stdin, p.stdout, p.stderr):
            if stream:
                stream.close()

    case.addCleanup(end)
    return p


def line_within(case, stream, what, seconds=HELPER_LIMIT):
    """One line from a helper's `stream`; the test fails when none has come
    within `seconds`, or the stream ended first, rather than wait for ever
    on a helper that waits for something that will never happen."""
    fd = stream.fileno()
    line = b""
    deadline = time.monotonic() + seconds
    while not line.endswith(b"\n"):
        left = deadline - time.monotonic()
        ready, _, _ = select.select([fd], [], [], max(left, 0))
        if not ready:
            case.fail("no line from the %s in %d s (so far %r)"
                      % (what, seconds, line))
        byte = os.read(fd, 1)
        if not byte:
            break
        line += byte
    return line


def run(args, cwd, env=None, exe=None, timeout=60, stdin=None):
    """Runs the program; returns (exit code, stdout bytes)."""
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    cmd = command(args, exe)

    def attempt():
        p = subprocess.run(cmd, cwd=cwd, env=full_env, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL if RUNNER else None,
                           timeout=timeout, stdin=stdin or subprocess.DEVNULL)
        return p.returncode, p.stdout

    if stdin is not None:
        return attempt()  # what was read cannot be given again
    return retried(attempt, cwd)


# The locales the console is checked under: the C locale gets the code page
# 852 bytes as they are, a UTF-8 one the program's texts in UTF-8.
LOCALES = ("C", "C.UTF-8")

USAGE_LINES = (
    "Program do przestawiania poprawnego okresu w wszystkich zapisach",
    "z rekordów księgi kpr wersji 880 (2008..)",
    "Czemu ? - jeżeli zaksięgowano np. czerwiec w lipcu",
    "          i skopiował dane z lipca do czerwca poleceniem COPY",
    "Wywołanie programu :",
    "PERSTAM.EXE rrrrK880.mm",
    "Gdzie rrrrK880.mm to nazwa pliku z danymi zapisów miesięcznych",
    "  np. 2008K880.6 - dla dokumentów z czerwca 2008 roku.",
    "  a program ustawi miesiąc na 6 a rok na 2008 wg nazwy pliku",
)


def console(text, locale="C"):
    """The program's own text as it reaches a redirected standard output
    under `locale`. The Windows build always writes code page 852."""
    if WINDOWS or locale in ("C", "POSIX"):
        return cp852(text)
    return text.encode("utf-8")


def usage(locale="C"):
    """The help text: two empty lines, then the nine lines, CR LF each."""
    return console("\r\n\r\n" + "".join(line + "\r\n" for line in USAGE_LINES),
                   locale)


def conversion(name, count, locale="C"):
    """The console of a finished run over `count` entries; `name` (bytes
    or ASCII text) is shown exactly as it was given."""
    if isinstance(name, str):
        name = name.encode("ascii")
    return (console("Konwertuję dane z ", locale) + name
            + console(". Ilość pozycji %d\r\n" % count + "." * count
                      + "\r\nKoniec.\r\n", locale))


def report_re(class_name, message):
    """The failure report, to match at the end of standard output: eight
    upper-case hex digits for the location, nothing after the message."""
    return re.compile(
        b"Exception " + re.escape(class_name.encode()) + b" in module "
        + re.escape(MODULE.encode()) + rb" at [0-9A-F]{8}\.\r\n"
        + re.escape(message.encode()) + rb"\Z")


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
