"""The repair's question with standard output sent to a file: asked on the
terminal (under Wine, in the console the terminal gives the program), the
file getting the plan and the run but never the question; refused at once
where there is no terminal to ask on; and a Ctrl+C while the question
waits ends the program with nothing changed and status 130, whatever was
typed."""
import os
import subprocess
import unittest

import harness
from harness import cp852, ledger
from test_repair import RepairCase, DONE, REFUSED, HELPER

INTERRUPTED = 130
LIMIT = 300

# Under Wine a redirected repair is started by cmd in the terminal's
# console (see RedirectedQuestion.terminal), and a Ctrl+C there ends cmd
# too, which may take the console away before the repair has said its
# words: what the repair does is then cmd's to decide.
POSIX_ONLY_REDIRECTED = unittest.skipIf(
    harness.WINDOWS,
    "a Ctrl+C under Wine ends the cmd that sends the output to a file")


def written_text(text):
    """The program's words as they reach a file: transcoded to the
    terminal's charset (UTF-8 here) on Linux, code page 852 as they are on
    Windows."""
    return text.encode("cp852" if harness.WINDOWS else "utf-8")


POSIX_ONLY = unittest.skipIf(harness.WINDOWS,
                             "a terminal that is no controlling terminal: "
                             "POSIX sessions")


class RedirectedQuestion(RepairCase):
    FILES = {b"biuro/a/2008K880.6": ledger(2, month=7, seed=1),
             b"biuro/b/2008K880.6": ledger(3, month=5, seed=2)}

    def setUp(self):
        super().setUp()
        self.put_office(self.FILES)
        self.output = self.path("plan.txt")

    def terminal(self, redirected):
        """kprnapraw in a terminal, asked to repair the office, its standard
        output the terminal or the file. Under Wine a console is drawn on
        the terminal only for a program whose own output is the terminal:
        there cmd sends the repair's output to the file, as a person would
        at the prompt, in the console the terminal shows."""
        import console_pty
        args = ["--backup=kopie", "biuro"]
        env = {"LC_ALL": "C.UTF-8"}
        if harness.WINDOWS and redirected:
            from test_windows import windows_path
            env.update(
                WINHELPER_PROGRAM="C:\\windows\\system32\\cmd.exe",
                WINHELPER_CMDLINE="cmd /c %s %s > plan.txt" % (
                    windows_path(self.repair_exe), " ".join(args)))
            return console_pty.Terminal(HELPER, ["run"], self.dir, env=env)
        return console_pty.Terminal(
            self.repair_exe, args, self.dir, env=env,
            output=self.output if redirected else None)

    def written(self):
        with open(self.output, "rb") as f:
            return f.read()

    def test_asked_on_the_terminal_never_in_the_file(self):
        expected = self.oracle(self.FILES)
        for answer, repaired in ((b"n\r", False), (b"t\r", True)):
            with self.subTest(answer=answer):
                state = harness.tree_state(os.path.join(self.dir,
                                                               "biuro"))
                with self.terminal(True) as term:
                    term.wait_for(r"Naprawić 2 pliki\? \[t/N\]",
                                  "the question")
                    term.type(answer)
                    code = term.finish()
                out = self.written()
                self.assertNotIn(b"[t/N]", out)
                self.assertIn(
                    written_text("Plików do naprawy:                  2"),
                    out)
                if repaired:
                    self.assertEqual(code, DONE, out)
                    self.assertIn(b"Naprawiono ", out)
                    self.assertEqual(self.contents(self.FILES), expected)
                else:
                    self.assertEqual(code, REFUSED, out)
                    self.assertTrue(out.endswith(
                        written_text("Nic nie zmieniono.\r\n")), out)
                    self.assertEqual(
                        harness.tree_state(os.path.join(self.dir, "biuro")),
                        state)

    def ctrl_c_while_it_waits(self, redirected):
        words = "Przerwano na żądanie (Ctrl+C). Nic nie zmieniono."
        for typed in (b"", b"t", b"n"):
            with self.subTest(typed=typed):
                state = harness.tree_state(self.dir)
                try:
                    with self.terminal(redirected) as term:
                        term.wait_for(r"Naprawić 2 pliki\? \[t/N\]",
                                      "the question")
                        term.type(typed + b"\x03")
                        code = term.finish()
                    self.assertEqual(code, INTERRUPTED, term.screen.text())
                    if redirected:
                        out = self.written()
                        self.assertTrue(
                            out.endswith(written_text(words + "\r\n")), out)
                        self.assertNotIn(b"[t/N]", out)
                    else:
                        self.assertEqual(term.screen.lines()[-1], words)
                finally:
                    if os.path.exists(self.output):
                        os.remove(self.output)
                self.assertEqual(harness.tree_state(self.dir), state)

    def test_ctrl_c_while_it_waits_on_the_terminal(self):
        self.ctrl_c_while_it_waits(False)

    @POSIX_ONLY_REDIRECTED
    def test_ctrl_c_while_it_waits_with_the_output_in_a_file(self):
        self.ctrl_c_while_it_waits(True)

    @POSIX_ONLY
    def test_with_no_terminal_to_ask_on_it_is_refused_at_once(self):
        # Standard input is a terminal, but not the program's own: in a
        # session of its own it has no terminal to ask on. It must not wait
        # for an answer: nothing is typed, and the run must end by itself.
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        try:
            with open(self.output, "wb") as out:
                p = subprocess.run(
                    [self.repair_exe, "--backup=kopie", "biuro"],
                    cwd=self.dir, stdin=slave, stdout=out,
                    stderr=subprocess.DEVNULL, start_new_session=True,
                    env=dict(os.environ, LC_ALL="C"), timeout=LIMIT)
        finally:
            os.close(slave)
        out = self.written()
        self.assertEqual(p.returncode, REFUSED, out)
        self.assertTrue(out.endswith(cp852(
            "Bez terminala naprawa rusza tylko z opcją --yes. Nic nie "
            "zmieniono.\r\n")), out)
        self.assertNotIn(b"[t/N]", out)
        self.assertEqual(self.contents(self.FILES), self.FILES)


if __name__ == "__main__":
    unittest.main()
