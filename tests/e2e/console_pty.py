"""Windows programs run under Wine in a pseudo-terminal, the way a person
runs them in a console window, and the text the terminal then shows.

Given a terminal, Wine gives the program a real console and draws that
console on the terminal as UTF-8 text with control sequences of its own.
Tests compare the text drawn, not the bytes: the screen is rebuilt from
them. Every wait is for something to show on the terminal or for the
program to end, bounded by a generous limit that fails the test.
"""
import codecs
import errno
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time

import harness

# How long anything may take before the test gives up on it. Generous: Wine
# on a loaded machine can take many seconds to start a program.
LIMIT = 300

ROWS, COLUMNS = 25, 80

# What a Windows program alone in its console (as Wine's in a terminal is:
# no shell shares it) says at its end before it waits for a key. The
# terminal answers it with one (see Terminal.finish).
PROMPT = "Naciśnij dowolny klawisz..."

# ESC [ then parameters, then the final letter.
_CSI = re.compile(r"\x1b\[([0-9;?]*)([@-~])")


class ScreenError(Exception):
    pass


class Screen:
    """The text a terminal shows after the bytes Wine's console writes to it.

    Wine draws text, ends a line with CR LF (the terminal's own CR LF for a
    console line end), draws a blank as "erase to the end of the line, then
    one column right", and hides the cursor while it draws. Those are all
    that is understood; any other control sequence is refused, so a new way
    of drawing fails a test instead of garbling its text."""

    def __init__(self):
        self.rows = [[]]
        self.row = 0
        self.col = 0
        self._decoder = codecs.getincrementaldecoder("utf-8")()
        self._pending = ""

    def feed(self, data):
        text = self._pending + self._decoder.decode(data)
        self._pending = ""
        i = 0
        while i < len(text):
            c = text[i]
            if c == "\x1b":
                m = _CSI.match(text, i)
                if m is None:
                    if len(text) - i < 16 and "\x1b" not in text[i + 1:]:
                        self._pending = text[i:]  # the rest comes later
                        return
                    raise ScreenError("unknown control sequence %r"
                                      % text[i:i + 8])
                self._control(m.group(1), m.group(2))
                i = m.end()
                continue
            if c == "\r":
                self.col = 0
            elif c == "\n":
                self.row += 1
                while len(self.rows) <= self.row:
                    self.rows.append([])
            elif c == "\b":
                self.col = max(0, self.col - 1)
            elif c < " ":
                raise ScreenError("unexpected control character %r" % c)
            else:
                self._put(c)
            i += 1

    def _control(self, params, final):
        line = self.rows[self.row]
        if final == "C":
            self.col += int(params or "1")
        elif final == "K" and params in ("", "0"):
            del line[self.col:]
        elif final in "hl" and params.startswith("?"):
            pass  # cursor shown or hidden, and other modes
        elif final == "m":
            pass  # colours
        else:
            raise ScreenError("unknown control sequence ESC[%s%s"
                              % (params, final))

    def _put(self, c):
        line = self.rows[self.row]
        while len(line) < self.col:
            line.append(" ")
        if self.col < len(line):
            line[self.col] = c
        else:
            line.append(c)
        self.col += 1

    def lines(self):
        """The rows as text, without trailing blanks or trailing empty rows."""
        out = ["".join(r).rstrip() for r in self.rows]
        while out and not out[-1]:
            out.pop()
        return out

    def text(self):
        return "\n".join(self.lines())

    def drop_prompt(self):
        """Takes the last PROMPT off the screen, with what came after it."""
        for i in range(len(self.rows) - 1, -1, -1):
            if "".join(self.rows[i]).rstrip() == PROMPT:
                del self.rows[i:]
                self.rows.append([])
                self.row, self.col = i, 0
                return


class Terminal:
    """A program started under Wine with a pseudo-terminal for its console.

    Use as a context manager: on the way out a program still running is
    killed, with whatever it started in the same terminal."""

    def __init__(self, program, args, cwd, env=None, output=None):
        """`output`: a file that gets the program's standard output in
        place of the terminal."""
        self.screen = Screen()
        self.status = None
        # Whether the program asked for a key at its end, and whether it
        # was still there, waiting, when its question showed.
        self.prompted = False
        self.waited = None
        full_env = dict(os.environ)
        full_env.update(env or {})
        argv = harness.RUNNER + [program] + list(args)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:  # the child: the program, in the new terminal
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ,
                            struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
                if harness.RUNNER:
                    # Wine's console reads the keys itself and echoes
                    # them: Enter must reach it as the CR a terminal
                    # sends (not turned into LF, which it takes for
                    # Ctrl+J), and the terminal must not echo a second
                    # time.
                    attrs = termios.tcgetattr(0)
                    attrs[0] &= ~termios.ICRNL
                    attrs[3] &= ~termios.ECHO
                    termios.tcsetattr(0, termios.TCSANOW, attrs)
                os.chdir(cwd)
                if output is not None:
                    fd = os.open(output, os.O_WRONLY | os.O_CREAT
                                 | os.O_TRUNC, 0o644)
                    os.dup2(fd, 1)
                    os.close(fd)
                os.execvpe(argv[0], argv, full_env)
            finally:
                os._exit(127)
        # Readable once the program has ended, so its end is an event too.
        self.pidfd = os.pidfd_open(self.pid)
        self.closed = False

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()

    def kill(self):
        if self.status is None:
            # The terminal's session is one process group: the program,
            # Wine's console and whatever the program has started.
            try:
                os.killpg(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            _, status = os.waitpid(self.pid, 0)
            self.status = status
        if not self.closed:
            os.close(self.fd)
            os.close(self.pidfd)
            self.closed = True

    def type(self, data):
        os.write(self.fd, data)

    def _read(self, timeout):
        """Reads what the terminal has; False at its end (every program
        that had it has closed it), None when `timeout` passed first."""
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return None
        try:
            data = os.read(self.fd, 65536)
        except OSError as e:
            if e.errno == errno.EIO:
                return False
            raise
        if not data:
            return False
        self.screen.feed(data)
        return True

    def wait_for(self, pattern, what, limit=LIMIT):
        """Waits until `pattern` (a regular expression) matches the text on
        the screen; returns the match. Fails, naming `what`, when the
        program ends or `limit` seconds pass first."""
        deadline = time.monotonic() + limit
        while True:
            m = re.search(pattern, self.screen.text(), re.M)
            if m:
                return m
            left = deadline - time.monotonic()
            got = self._read(max(left, 0)) if left > 0 else None
            if got is None:
                raise AssertionError(
                    "%s did not show within %d s; the screen:\n%s"
                    % (what, limit, self.screen.text()))
            if got is False:
                m = re.search(pattern, self.screen.text(), re.M)
                if m:
                    return m
                raise AssertionError(
                    "the terminal closed before %s showed; the screen:\n%s"
                    % (what, self.screen.text()))

    def finish(self, limit=LIMIT):
        """Reads the terminal to its end and waits for the program to end;
        returns its exit code. A program that asks for a key at its end
        (PROMPT) gets one, and its question is taken off the screen, so
        that the screen holds what the program itself said; `prompted`
        and `waited` tell of it."""
        deadline = time.monotonic() + limit
        while True:
            left = deadline - time.monotonic()
            got = self._read(left) if left > 0 else None
            if got is None:
                raise AssertionError(
                    "the program did not end within %d s; the screen:\n%s"
                    % (limit, self.screen.text()))
            if got is False:
                break
            lines = self.screen.lines()
            if not self.prompted and lines and lines[-1] == PROMPT:
                self.prompted = True
                ended, _, _ = select.select([self.pidfd], [], [], 0)
                self.waited = not ended
                self.type(b"x")
        if self.prompted:
            self.screen.drop_prompt()
        left = max(deadline - time.monotonic(), 0)
        ready, _, _ = select.select([self.pidfd], [], [], left)
        if not ready:
            raise AssertionError("the program closed its terminal but did "
                                 "not end within %d s" % limit)
        _, status = os.waitpid(self.pid, 0)
        self.status = status
        self.kill()  # closes the descriptors
        if os.WIFSIGNALED(status):
            raise AssertionError("the program was killed by signal %d"
                                 % os.WTERMSIG(status))
        return os.WEXITSTATUS(status)


def run(program, args, cwd, env=None):
    """Runs a program to its end in a terminal; returns (exit code, screen
    lines). Under a loaded Wine a run very rarely ends with code 1 before
    the program drew anything; such a run is tried once more, as the other
    suites do, and shown and counted as theirs are."""
    def attempt():
        with Terminal(program, args, cwd, env) as term:
            code = term.finish()
        return code, term.screen.lines()

    return harness.retried(attempt, cwd,
                           spoiled=lambda r: r[0] == 1 and not r[1])


# The Polish locale Wine takes its code pages from: 852 for the console and
# the OEM code page, 1250 for the ANSI one.
POLISH = "pl_PL.UTF-8"


def polish_locale_env():
    """The environment that puts Wine in the Polish locale. The system's own
    pl_PL.UTF-8 is used when it has one; otherwise one is compiled once into
    PERSTAM_LOCALE_DIR (or a temporary directory) from the sources the
    `locales` package installs. Fails the test, saying what to install,
    when neither is possible."""
    listed = subprocess.run(["locale", "-a"], capture_output=True, text=True)
    if listed.returncode == 0 and re.search(r"^pl_PL\.utf-?8$", listed.stdout,
                                            re.M | re.I):
        return {"LC_ALL": POLISH}
    sources = "/usr/share/i18n/locales/pl_PL"
    charmap = "/usr/share/i18n/charmaps/UTF-8.gz"
    if not (os.path.exists(sources) and os.path.exists(charmap)):
        raise AssertionError(
            "no Polish locale: the system has no pl_PL.UTF-8 and the sources "
            "to make one (%s, %s) are missing; install the Debian package "
            "`locales` (apt-get install locales), or generate pl_PL.UTF-8 "
            "with locale-gen" % (sources, charmap))
    if shutil.which("localedef") is None:
        raise AssertionError("no localedef to compile pl_PL.UTF-8 with; "
                             "install the Debian package `libc-bin`")
    base = os.environ.get("PERSTAM_LOCALE_DIR") or os.path.join(
        tempfile.gettempdir(), "perstam-e2e-locale")
    if not os.path.isdir(os.path.join(base, POLISH)):
        os.makedirs(os.path.dirname(os.path.abspath(base)), exist_ok=True)
        work = tempfile.mkdtemp(prefix="locale-",
                                dir=os.path.dirname(os.path.abspath(base)))
        made = subprocess.run(
            ["localedef", "-i", "pl_PL", "-f", "UTF-8",
             os.path.join(work, POLISH)], capture_output=True, text=True)
        if made.returncode != 0 or not os.path.isdir(
                os.path.join(work, POLISH)):
            shutil.rmtree(work, True)
            raise AssertionError("localedef could not compile pl_PL.UTF-8 "
                                 "(exit code %d):\n%s%s" % (
                                     made.returncode, made.stdout,
                                     made.stderr))
        try:
            os.rename(work, base)
        except OSError:
            shutil.rmtree(work, True)  # made meanwhile by another run
    return {"LOCPATH": base, "LC_ALL": POLISH}
