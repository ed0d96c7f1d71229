"""The Windows build in a console window, as its users see it: both programs
run under Wine in a pseudo-terminal, which Wine makes a real console. The
text on the screen is checked, with its Polish letters; dots are not
counted (a console draws a screen, not a stream of bytes)."""
import os
import re
import shutil
import unittest

import console_pty
import harness
from harness import ENTRY_SIZE, TempDirCase, cp852, ledger, restamped

PREVIEW = os.environ.get("PREVIEW_EXE", "")
REPAIR = os.environ.get("REPAIR_EXE", "")
CTRLHELPER = os.environ.get("PERSTAM_CTRLHELPER", "")
PROBE = os.environ.get("PERSTAM_CTRL_C_PROBE", "")

# What the system's default handler leaves as the exit code of a program a
# control event ends: STATUS_CONTROL_C_EXIT on Windows, 0 under Wine 8.
ENDED_BY_EVENT = (0xC000013A, 0)


def windows_path(path):
    """A Linux path as Windows programs under Wine see it (drive Z: is /)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def count_line(name, count):
    return "Konwertuję dane z %s. Ilość pozycji %d" % (name, count)


def converted(before, month=6, year=2008):
    """`before` as a run makes it: every whole entry re-stamped, the bytes
    after the last one as they were."""
    whole = len(before) - len(before) % ENTRY_SIZE
    return b"".join(restamped(before[i:i + ENTRY_SIZE], month, year)
                    for i in range(0, whole, ENTRY_SIZE)) + before[whole:]


def converted_prefix(data, before, after):
    """How many entries from the start of `data` are converted."""
    done = 0
    while (done * ENTRY_SIZE < len(data)
           and data[done * ENTRY_SIZE:(done + 1) * ENTRY_SIZE]
           == after[done * ENTRY_SIZE:(done + 1) * ENTRY_SIZE]):
        done += 1
    return done


@unittest.skipUnless(harness.WINDOWS, "the Windows build under Wine only")
class ConsoleCase(TempDirCase):
    def console(self, program, *args, env=None):
        return console_pty.run(program, args, self.dir, env)

    def perstam(self, *args, env=None):
        return self.console(harness.EXE, *args, env=env)

    def kprdaty(self, *args, env=None):
        return self.console(PREVIEW, *args, env=env)

    def assertRunScreen(self, lines, name, count):
        """The screen of a finished run: the count line, a row of dots
        (wrapped as the console wraps it), an empty line for no entries,
        and "Koniec."."""
        self.assertGreaterEqual(len(lines), 3, "\n".join(lines))
        self.assertEqual(lines[0], count_line(name, count))
        self.assertEqual(lines[-1], "Koniec.")
        dots = lines[1:-1]
        if count == 0:
            self.assertEqual(dots, [""])
        else:
            for row in dots:
                self.assertRegex(row, r"^\.+$", "\n".join(lines))


class WhatAPersonSees(ConsoleCase):
    def test_help_text(self):
        for args in ((), ("2008K880",)):
            with self.subTest(args=args):
                code, lines = self.perstam(*args)
                self.assertEqual(code, 0)
                self.assertEqual(lines, ["", ""] + list(harness.USAGE_LINES))

    def test_a_run(self):
        # No entries; a few; enough for the dots to wrap on the screen.
        for count in (0, 3, 250):
            with self.subTest(count=count):
                before = ledger(count, month=7) + b"\xEE" * 99
                self.write("2008K880.6", before)
                code, lines = self.perstam("2008K880.6")
                self.assertEqual(code, 0)
                self.assertRunScreen(lines, "2008K880.6", count)
                self.assertEqual(self.read("2008K880.6"), converted(before))

    def test_failure_report(self):
        code, lines = self.perstam("2008K880.6")
        self.assertEqual(code, 1)
        self.assertEqual(len(lines), 2, "\n".join(lines))
        self.assertRegex(lines[0], r"^Exception EInOutError in module "
                         r"perstam\.exe at [0-9A-F]{8}\.$")
        self.assertEqual(lines[1], "File not found.")

    def test_preview_table(self):
        self.write("2008K880.6", ledger(2, month=7) + b"\xEE" * 10)
        code, lines = self.kprdaty("2008K880.6")
        self.assertEqual(code, 1)
        self.assertEqual(lines, [
            "Plik: 2008K880.6",
            "Okres wg nazwy pliku: 06.2008",
            "",
            "Pozycja Data 1         Data 2         Data 3         Data 4"
            "         Data 5",
            "      1 01.07.2008*    02.07.2008*    03.07.2008*    04.07.2008*",
            "      2 02.07.2008*    03.07.2008*    04.07.2008*    05.07.2008*",
            "",
            "Pozycji:                            2",
            "Dat do zmiany (*):                  8",
            "Dni, których miesiąc nie ma (!):    0",
            "Pozycji już zgodnych z okresem:     0",
            "Bajtów za ostatnią pełną pozycją:   10",
            "  (tych bajtów PERSTAM nie czyta i nie zmienia)",
            "",
            "Wynik: PERSTAM zmieni daty oznaczone *.",
        ])

    def test_preview_error(self):
        code, lines = self.kprdaty("2008K880.6")
        self.assertEqual(code, 2)
        self.assertEqual(lines, ["Błąd: nie można otworzyć pliku "
                                 "2008K880.6: nie ma takiego pliku."])


class AloneInItsConsole(ConsoleCase):
    """A program started on its own (from Explorer: a console window of its
    own, no shell in it) waits for a key before it ends, so that what it
    said can be read before the window closes; one started from cmd or a
    script, or with its output redirected, never does. Under Wine a
    program started in a terminal is alone in its console."""

    def terminal(self, program, *args, output=None):
        term = console_pty.Terminal(program, args, self.dir, output=output)
        self.addCleanup(term.kill)
        return term

    def test_alone_it_waits_for_a_key(self):
        self.write("2008K880.6", ledger(2, month=7))
        for program, args, code, last in (
                (harness.EXE, (), 0, harness.USAGE_LINES[-1]),
                (harness.EXE, ("2008K880.6",), 0, "Koniec."),
                # The report ends with no line end: the question stands on
                # a line of its own all the same.
                (harness.EXE, ("2008K880.7",), 1, "File not found."),
                (PREVIEW, ("2008K880.6",), 0, "Wynik: nic do zmiany."),
                (REPAIR, (), 0, None)):
            with self.subTest(program=os.path.basename(program), args=args):
                term = self.terminal(program, *args)
                self.assertEqual(term.finish(), code, term.screen.text())
                self.assertTrue(term.prompted, term.screen.text())
                self.assertTrue(term.waited, "it ended without the key")
                if last:
                    self.assertEqual(term.screen.lines()[-1], last)

    def test_from_cmd_a_script_or_redirected_it_ends_at_once(self):
        self.write("2008K880.6", ledger(2, month=7))
        self.write("naprawa.bat", b"@echo off\r\n%s 2008K880.6\r\n"
                   % windows_path(harness.EXE).encode())
        for program, args, output in (
                ("cmd.exe", ("/c", windows_path(harness.EXE)), None),
                ("cmd.exe", ("/c", windows_path(PREVIEW), "--help"), None),
                ("cmd.exe", ("/c", "naprawa.bat"), None),
                (harness.EXE, (), self.path("out.txt")),
                (PREVIEW, ("--help",), self.path("out.txt"))):
            with self.subTest(program=os.path.basename(program), args=args,
                              output=output):
                term = self.terminal(program, *args, output=output)
                self.assertEqual(term.finish(), 0, term.screen.text())
                self.assertFalse(term.prompted, term.screen.text())
                if output:
                    with open(output, "rb") as f:
                        self.assertNotIn(cp852(console_pty.PROMPT), f.read())
        self.assertEqual(self.read("2008K880.6"), converted(ledger(2, month=7)))


class ControlKeys(ConsoleCase):
    """Ctrl+C and Ctrl+Break in the middle of a run. The helper starts the
    tool in the terminal's console and pauses it once it has written to the
    file, so that the event comes in the middle of the run for certain."""

    NAME = "2008K880.6"
    COUNT = 10000

    def start(self, *helper_args):
        self.before = ledger(self.COUNT, month=7)
        self.after = converted(self.before)
        self.write(self.NAME, self.before)
        env = {"WINHELPER_PROGRAM": windows_path(harness.EXE),
               "WINHELPER_CMDLINE": "perstam.exe " + self.NAME}
        term = console_pty.Terminal(CTRLHELPER, helper_args, self.dir, env)
        self.addCleanup(term.kill)
        return term

    def test_ctrl_c_does_not_stop_a_run(self):
        term = self.start("ctrl-c", windows_path(PROBE))
        term.wait_for(r"^ctrlhelper: paused, press Ctrl\+C",
                      "the paused run")
        term.type(b"\x03")
        # The probe has no handler: it ends only if the key press reached
        # the programs in the console.
        try:
            # After the terminal's echo of the key, ^C.
            m = term.wait_for(r"^(?:\^C)?ctrlhelper: the probe ended, "
                              r"code (\w+)",
                              "the end of the probe", limit=120)
        except AssertionError as e:
            self.fail("Ctrl+C could not be delivered: a program with no "
                      "handler did not end from it (%s)" % e)
        self.assertIn(int(m.group(1), 16), ENDED_BY_EVENT)
        m = term.wait_for(r"^ctrlhelper: the run ended, code (\w+)",
                          "the end of the run")
        self.assertEqual(term.finish(), 0)
        self.assertEqual(int(m.group(1), 16), 0)
        lines = term.screen.lines()
        self.assertEqual(lines[0], count_line(self.NAME, self.COUNT))
        self.assertEqual(lines[-2:], ["Koniec.",
                                      "ctrlhelper: the run ended, code "
                                      "00000000"])
        self.assertEqual(self.read(self.NAME), self.after)

    def assertEndedAtOnce(self, term):
        m = term.wait_for(r"^ctrlhelper: the run ended, code (\w+)",
                          "the end of the run")
        self.assertEqual(term.finish(), 0)
        self.assertIn(int(m.group(1), 16), ENDED_BY_EVENT)
        text = term.screen.text()
        self.assertEqual(term.screen.lines()[0],
                         count_line(self.NAME, self.COUNT))
        self.assertFalse("Koniec." in text, "the run went on to its end")
        self.assertFalse("Exception" in text, "a failure report")
        # The entries before the break are converted, the rest untouched.
        data = self.read(self.NAME)
        done = converted_prefix(data, self.before, self.after)
        self.assertGreater(done, 0, "nothing was converted before the break")
        self.assertLess(done, self.COUNT, "the run went on to its end")
        self.assertEqual(data[done * ENTRY_SIZE:],
                         self.before[done * ENTRY_SIZE:])

    def test_ctrl_break_through_the_console(self):
        term = self.start("break")
        m = term.wait_for(r"^ctrlhelper: (?:the console refused Ctrl\+Break, "
                          r"(error \d+)|Ctrl\+Break sent)", "the break")
        if m.group(1):
            self.assertEqual(term.finish(), 96)
            self.skipTest("Wine 8 does not send Ctrl+Break through the "
                          "console (%s from GenerateConsoleCtrlEvent), and "
                          "a terminal has no key for it; the thread the "
                          "console would start is tested instead"
                          % m.group(1))
        self.assertEndedAtOnce(term)

    def test_ctrl_break_ends_the_run_at_once(self):
        # As the console brings an event on Windows: a thread in the program
        # runs its handlers, and the default one when none takes it.
        term = self.start("break-thread")
        term.wait_for(r"^ctrlhelper: Ctrl\+Break delivered", "the break")
        self.assertEndedAtOnce(term)


class PolishConsole(ConsoleCase):
    """The console in code page 852, as in Poland: the argument is taken in
    it, as typed, whatever the system's ANSI code page."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.env = console_pty.polish_locale_env()

    def test_the_console_is_in_code_page_852(self):
        # What the other cases rely on, said plainly when it does not hold.
        code, lines = self.console("cmd.exe", "/c", "chcp", env=self.env)
        self.assertEqual(code, 0)
        self.assertTrue(any(re.search(r"\b852\b", l) for l in lines),
                        "Wine did not put the console in code page 852 under "
                        "%s: %s" % (self.env, lines))

    def test_name_with_polish_letters(self):
        for name in ("2008ŁÓDŹ.6", "2008żółć.6"):
            with self.subTest(name=name):
                before = ledger(3, month=7)
                # Wine keeps names in UTF-8 on Linux.
                path = os.path.join(self.dir.encode(), name.encode("utf-8"))
                with open(path, "wb") as f:
                    f.write(before)
                code, lines = self.perstam(name, env=self.env)
                self.assertEqual(code, 0, "\n".join(lines))
                self.assertRunScreen(lines, name, 3)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), converted(before))
                # The preview takes and shows the name the same way.
                code, lines = self.kprdaty(name, env=self.env)
                self.assertEqual(code, 0, "\n".join(lines))
                self.assertEqual(lines[0], "Plik: " + name)

    def test_the_readme_reads_right_in_cmd(self):
        # CZYTAJ.txt is UTF-8 (for Notepad); cmd's type shows it in the
        # console's code page, 852 here, so its first line gives the
        # command that shows it right. That command, as given, in cmd.
        readme = os.path.join(os.path.dirname(harness.EXE), "packaging",
                              "CZYTAJ.txt")
        with open(readme, "rb") as f:
            first = f.read().split(b"\r\n")[0].decode("utf-8-sig")
        how = first[first.index("chcp"):]
        shutil.copy(readme, self.path("CZYTAJ.txt"))
        code, lines = self.console("cmd.exe", "/c", how, env=self.env)
        self.assertEqual(code, 0)
        self.assertEqual(lines[0].lstrip("\ufeff"), first)
        self.assertIn("przestawianie okresu w zapisach księgi KPR", lines[3])
        self.assertIn("  kprdaty.exe  pokazuje daty w takim pliku i zaznacza "
                      "gwiazdką (*) te,", lines)

    def test_names_in_any_script_show_as_written(self):
        # Names 852 cannot hold go to the console as characters all the
        # same, whatever its code page, and are reached: each row has the
        # figures of its file. (A short top folder: a row longer than the
        # console's 80 columns would wrap.)
        folders = ("Шевченко_ФОП", "Παπαδόπουλος", "wójcik_łucja",
                   "oko_\ua66e")
        for folder in folders:
            path = os.path.join(self.dir, "b", folder)
            os.makedirs(path)
            with open(os.path.join(path, "2008K880.6"), "wb") as f:
                f.write(ledger(3, month=7))
        code, lines = self.kprdaty("--scan", "b", env=self.env)
        self.assertEqual(code, 1, "\n".join(lines))
        for folder in folders:
            self.assertIn("06.2008           3          12           0      0"
                          "  b\\%s\\2008K880.6" % folder, lines)


if __name__ == "__main__":
    unittest.main()
