"""Windows only: the argument taken from the command line as the system
holds it, and a data file held by another program."""
import os
import shutil
import subprocess
import unittest

import harness
from harness import (TempDirCase, conversion, ledger, report_re, restamped,
                     usage)

HELPER = os.environ.get("PERSTAM_WINHELPER", "")


def windows_path(path):
    """A Linux path as Windows programs under Wine see it (drive Z: is /)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


@unittest.skipUnless(harness.WINDOWS, "the Windows build only")
class WindowsCase(TempDirCase):
    def helper(self, *args, command_line, program=None):
        """Runs the tool through the helper with exactly this command line;
        returns (exit code, stdout bytes)."""
        program = program or windows_path(harness.EXE)
        env = dict(os.environ, WINHELPER_PROGRAM=program,
                   WINHELPER_CMDLINE=command_line)
        def attempt():
            p = subprocess.run(harness.RUNNER + [HELPER] + list(args),
                               cwd=self.dir, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL,
                               stdin=subprocess.DEVNULL, timeout=60)
            return p.returncode, p.stdout

        p = subprocess.CompletedProcess(None, *harness.retried(attempt,
                                                               self.dir))
        self.assertLess(p.returncode, 90, "the helper itself failed")
        return p.returncode, p.stdout

    def assertConverted(self, name, before):
        self.assertEqual(self.read(name), restamped(before))


class CommandLine(WindowsCase):
    def test_split_by_the_packages_rules(self):
        cases = [
            # (command line, the name the tool takes)
            ('perstam.exe 2008K880.6', "2008K880.6"),
            ('perstam.exe\t2008K880.6\t', "2008K880.6"),
            ('perstam.exe "" "" 2008K880.6', "2008K880.6"),
            ('perstam.exe ""2008K880.6', "2008K880.6"),
            ('perstam.exe 20"08K8"80.6 2009K880.7', "2008K880.6"),
            ('perstam.exe 2008K880.6"" x', "2008K880.6"),
            # The program's own name may hold spaces inside quotes.
            ('"C:\\Program Files\\KPR\\perstam.exe" 2008K880.6',
             "2008K880.6"),
            # Spaces inside quotes stay; a quote left open runs to the end.
            ('perstam.exe "2008 880.6"', "2008 880.6"),
            ('perstam.exe "2008 880.6', "2008 880.6"),
            ('perstam.exe 2008" "880.6 x', "2008 880.6"),
        ]
        before = ledger(2)
        for command_line, name in cases:
            with self.subTest(command_line=command_line):
                self.write(name, before)
                rc, out = self.helper("run", command_line=command_line)
                self.assertEqual((rc, out), (0, conversion(name, 2)))
                self.assertConverted(name, before)

    def test_no_argument_gives_the_help_text(self):
        self.write("2008K880.6", ledger(1))
        for command_line in ('perstam.exe', 'perstam.exe   ',
                             'perstam.exe ""', 'perstam.exe "" ""  ',
                             '"perstam.exe 2008K880.6"'):
            with self.subTest(command_line=command_line):
                rc, out = self.helper("run", command_line=command_line)
                self.assertEqual((rc, out), (0, usage()))
        self.assertEqual(self.read("2008K880.6"), ledger(1))

    def test_a_backslash_does_not_escape_a_quote(self):
        # The backslash stays and the quotes that follow it make an empty
        # stretch: the name is 2008K88\.6, the file .6 in directory 2008K88.
        # (The C runtime's rules would give 2008K88".6.)
        os.mkdir(self.path("2008K88"))
        before = ledger(1)
        self.write("2008K88/.6", before)
        rc, out = self.helper("run", command_line='perstam.exe 2008K88\\"".6')
        self.assertEqual((rc, out), (0, conversion("2008K88\\.6", 1)))
        self.assertConverted("2008K88/.6", before)

    def test_argument_with_a_space_through_the_wine_loader(self):
        # Wine puts the argument into the command line in quotes; the tool
        # must take it back whole.
        before = ledger(3)
        self.write("2008 880.6", before)
        rc, out = self.run_tool("2008 880.6")
        self.assertEqual((rc, out), (0, conversion("2008 880.6", 3)))
        self.assertConverted("2008 880.6", before)


class VersionInformation(WindowsCase):
    """What Explorer's Properties show of each program: its version
    information as the system's own calls read it out of the .exe."""

    def test_each_program_tells_what_it_is(self):
        from test_repair import REPAIR
        from test_scan import PREVIEW
        for exe, description in (
                (harness.EXE, "Przestawia okres dat w pliku miesięcznym "
                              "księgi KPR"),
                (PREVIEW, "Pokazuje daty w plikach księgi KPR; niczego nie "
                          "zmienia"),
                (REPAIR, "Naprawia okres dat w plikach księgi KPR całego "
                         "biura")):
            name = os.path.basename(exe)
            with self.subTest(program=name):
                p = subprocess.run(
                    harness.RUNNER + [HELPER, "version", windows_path(exe)],
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    stdin=subprocess.DEVNULL, timeout=60)
                self.assertEqual(p.returncode, 0, p.stderr)
                told = dict(line.split("=", 1) for line in
                            p.stdout.decode("utf-8").splitlines())
                # The version is the one --version names.
                rc, out = harness.run(["--version"], self.dir, exe=exe) \
                    if exe != harness.EXE else (0, b"")
                version = told.get("FileVersion", "")
                if out:
                    self.assertTrue(out.decode().rstrip().endswith(
                        " " + version), (out, version))
                self.assertRegex(version, r"^\d+\.\d+\.\d+$")
                self.assertEqual(told, {
                    "Fixed": version + ".0",
                    "Translation": "041504b0",
                    "FileDescription": description,
                    "FileVersion": version,
                    "InternalName": name[:-4],
                    "LegalCopyright": "Copyright (c) 2026 The perstam "
                                      "authors",
                    "OriginalFilename": name,
                    "ProductName": "perstam",
                    "ProductVersion": version,
                })


class Sharing(WindowsCase):
    def test_file_held_by_another_program(self):
        before = ledger(3)
        self.write("2008K880.6", before)
        rc, out = self.helper("hold", "2008K880.6",
                              command_line="perstam.exe 2008K880.6")
        self.assertEqual(rc, 1)
        self.assertRegex(out, report_re("EInOutError", "I/O error 32."))
        self.assertEqual(self.read("2008K880.6"), before)
        # Once the other program lets go, the run goes through.
        rc, out = self.helper("run", command_line="perstam.exe 2008K880.6")
        self.assertEqual((rc, out), (0, conversion("2008K880.6", 3)))
        self.assertConverted("2008K880.6", before)

    def test_colours_file_makes_the_open_exclusive(self):
        # Another program reads the file and lets others read and write it.
        # The tool shares it too, unless the colours file beside the
        # program has made its open exclusive.
        shutil.copy2(harness.EXE, self.path("perstam.exe"))
        program = windows_path(self.path("perstam.exe"))
        before = ledger(2)
        self.write("2008K880.6", before)
        rc, out = self.helper("hold", "2008K880.6", "shared",
                              command_line="perstam.exe 2008K880.6",
                              program=program)
        self.assertEqual((rc, out), (0, conversion("2008K880.6", 2)))
        self.assertConverted("2008K880.6", before)

        self.write("kolory.qx", bytes(range(1, 12)))
        self.write("2008K880.6", before)
        rc, out = self.helper("hold", "2008K880.6", "shared",
                              command_line="perstam.exe 2008K880.6",
                              program=program)
        self.assertEqual(rc, 1)
        self.assertRegex(out, report_re("EInOutError", "I/O error 32."))
        self.assertEqual(self.read("2008K880.6"), before)

if __name__ == "__main__":
    unittest.main()
