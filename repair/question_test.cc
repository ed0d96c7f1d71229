// The repair's question wherever standard output goes: on the terminal
// beside a redirected output, never into the output; refused at once where
// no terminal is to be had; and a Ctrl+C while it waits, whatever is
// typed, ends the program with nothing changed and 130.
#include <gtest/gtest.h>

#include <string>

#include "repair/test_office.h"
#include "tests/test_kprnapraw.h"

namespace {

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Compared with everything the fake's terminal received, so any extra text there fails the test
// too. The 3 is the number of ledgers in SmallOffice.
constexpr char kQuestion[] = "Naprawi\x86 3 pliki? [t/N] ";

struct Scene {
  Office office = SmallOffice();
  FakePlatform os;
  Scene() {
    office.Put(os);
    office.PlayPerstam(os);
    os.inputTerminal = true;
  }
  // Passes neither --yes nor --dry-run, so the run has to get its answer from the question.
  int Run() {
    return Kprnapraw(os, {"--backup=" + office.backup, office.tree});
  }
  // Also wants the backup directory absent, since it is made only once the plan is agreed to. A
  // ledger gone from the fake makes at() throw, which fails the test as well.
  bool Untouched() const {
    for (const OfficeLedger& ledger : office.ledgers)
      if (os.files.at(ledger.path).data != ledger.original) return false;
    return os.files.count(office.backup) == 0;
  }
  bool Repaired() const {
    for (const OfficeLedger& ledger : office.ledgers)
      if (os.files.at(ledger.path).data != ledger.repaired) return false;
    return true;
  }
};

TEST(Question, WithTheOutputRedirectedItIsAskedOnTheTerminalBeside) {
  for (const char* typed : {"t\n", "n\n"}) {
    SCOPED_TRACE(typed);
    Scene s;
    s.os.outputTerminal = false;
    s.os.consoleLive = false;
    s.os.input = typed;
    bool yes = typed[0] == 't';
    // "t" carries the repair out and ends with 0; "n" leaves the files to repair as they were and
    // ends with 1.
    EXPECT_EQ(yes ? 0 : 1, s.Run()) << s.os.console;
    EXPECT_EQ(kQuestion, s.os.terminal);
    EXPECT_FALSE(Has(s.os.console, "[t/N]")) << s.os.console;
    EXPECT_TRUE(yes ? s.Repaired() : s.Untouched());
    if (!yes) {
      EXPECT_TRUE(Has(s.os.console, "\r\nNic nie zmieniono.\r\n"))
          << s.os.console;
    }
  }
}

TEST(Question, WithNoTerminalToAskOnItIsRefusedAtOnce) {
  Scene s;
  s.os.outputTerminal = false;
  s.os.terminalBeside = false;
  // A yes lies ready, so the refusal can't come from a lack of input, and finding it still there
  // afterwards shows it was not read.
  s.os.input = "t\n";
  EXPECT_EQ(1, s.Run()) << s.os.console;
  EXPECT_TRUE(Has(s.os.console,
                  "Bez terminala naprawa rusza tylko z opcj\xA5 --yes. Nic "
                  "nie zmieniono.\r\n"))
      << s.os.console;
  EXPECT_FALSE(Has(s.os.console, "[t/N]")) << s.os.console;
  // Nothing was read: the program did not wait for an answer.
  EXPECT_EQ("t\n", s.os.input);
  EXPECT_TRUE(s.Untouched());
}

TEST(Question, ACtrlCWhileItWaitsEndsWithNothingChangedWhateverIsTyped) {
  for (bool terminal : {true, false}) {
    // The "t" is the telling case: AskToRepair looks for the interrupt before the answer, so even
    // a yes must not start the repair.
    for (const char* typed : {"t\n", "n\n", ""}) {
      SCOPED_TRACE(std::string(terminal ? "on the terminal" : "redirected") +
                   ", typed " + typed);
      Scene s;
      s.os.outputTerminal = terminal;
      s.os.input = typed;
      s.os.interruptAtQuestion = true;
      EXPECT_EQ(130, s.Run()) << s.os.console;
      // The literal is split before "danie" because "d" is a hex digit and would be taken into the
      // escape \xA5.
      EXPECT_TRUE(Has(s.os.console,
                      "Przerwano na \xBE\xA5" "danie (Ctrl+C). Nic nie "
                      "zmieniono.\r\n"))
          << s.os.console;
      // The leading line break matters: the interrupt's own message ends in the same words, but
      // after a space, so only the line for a refused question would match.
      EXPECT_FALSE(Has(s.os.console, "\r\nNic nie zmieniono.\r\n"))
          << s.os.console;
      EXPECT_TRUE(s.Untouched());
      EXPECT_TRUE(s.os.programCalls.empty());
    }
  }
}

}  // namespace
