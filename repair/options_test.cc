// kprnapraw's command line: what each one gives, and each usage error with
// its message and exit code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "repair/options.h"
#include "tests/fake_platform.h"

namespace {

// The arguments are those after the program's name, so an empty list is the bare command, which
// shows the help.
struct OptionsCase {
  std::vector<std::string> arguments;
  int exitCode;  // -1: taken; else the process ended with it
  // For a usage error, the console whole; for help, its first line; when
  // taken, the options as text.
  std::string expected;
};

// The order is fixed, whatever the command line's, but patterns and trees keep their order among
// themselves. backup and undo stand even when empty, flags only when set. runs and verify are left
// out: the test for them builds its own text.
std::string Describe(const RepairOptions& o) {
  std::string text = "backup=" + o.backup + " undo=" + o.undo;
  for (const std::string& e : o.exclude) text += " exclude=" + e;
  if (o.dryRun) text += " dry-run";
  if (o.yes) text += " yes";
  if (o.json) text += " json";
  for (const std::string& t : o.trees) text += " tree=" + t;
  return text;
}

// A literal is split after a byte escape when the next letter is a hex digit. A \x escape takes in
// all the hex digits that follow, so the "e" after \x88 would otherwise become part of the number.
const std::string kHelp =
    "kprnapraw - naprawa okresu w plikach zapis\xA2w ksi\xA9gi kpr ca\x88"
    "ego biura\r\n";
// Must stand above the messages built from it: the variables of one source file are initialised in
// order, and a later one may only use those already built.
const std::string kSeeHelp = "Pomoc: kprnapraw --help\r\n";
const std::string kNoBackup =
    "B\x88\xA5" "d: brak opcji --backup=KATALOG (gdzie zrobi\x86 kopie).\r\n" +
    kSeeHelp;
const std::string kUndoAlone =
    "B\x88\xA5" "d: --undo nie \x88\xA5" "czy si\xA9 z napraw\xA5 (--backup, "
    "--exclude, --yes).\r\n" + kSeeHelp;

TEST(RepairOptions, EachCommandLine) {
  // Help and usage errors end the parsing where they are met, so "--help" after a complete repair
  // still gives the help. The 5000 characters exceed the limit of 4095, as a tree and as a
  // separate value. In the expected JSON the keys stand in alphabetical order, because
  // nlohmann::json sorts them, and not in the order the code sets them.
  const OptionsCase cases[] = {
      {{}, 0, kHelp},
      {{"--help"}, 0, kHelp},
      {{"-h"}, 0, kHelp},
      {{"/?"}, 0, kHelp},
      {{"--backup=K", "T", "--help"}, 0, kHelp},
      {{"--backup=K", "T"}, -1, "backup=K undo= tree=T"},
      {{"--backup", "K", "T", "U"}, -1, "backup=K undo= tree=T tree=U"},
      {{"--backup=K", "--exclude=*.bak", "--exclude", "x", "--dry-run",
        "--yes", "--json", "T"},
       -1, "backup=K undo= exclude=*.bak exclude=x dry-run yes json tree=T"},
      // Options after a name, and names that look like options after "--".
      {{"T", "--backup=K", "--", "--yes", "-h"}, -1,
       "backup=K undo= tree=T tree=--yes tree=-h"},
      // An empty argument counts for nothing.
      {{"", "--backup=K", "", "T"}, -1, "backup=K undo= tree=T"},
      {{"--undo=J"}, -1, "backup= undo=J"},
      {{"--undo", "J", "--json"}, -1, "backup= undo=J json"},
      // Usage errors.
      {{"T"}, 2, kNoBackup},
      {{"--backup=", "T"}, 2, kNoBackup},
      {{"T", "--backup"}, 2, kNoBackup},
      {{"--backup=K"}, 2,
       "B\x88\xA5" "d: nie podano katalogu do naprawy.\r\n" + kSeeHelp},
      {{"--backup=K", "--exclude=", "T"}, 2,
       "B\x88\xA5" "d: po --exclude brak wzorca.\r\n" + kSeeHelp},
      {{"--undo="}, 2,
       "B\x88\xA5" "d: po --undo brak dziennika.\r\n" + kSeeHelp},
      // An undo's paths narrow it; --dry-run shows it.
      {{"--undo=J", "T", "U"}, -1, "backup= undo=J tree=T tree=U"},
      {{"--undo=J", "--dry-run"}, -1, "backup= undo=J dry-run"},
      {{"--undo=J", "--yes"}, 2, kUndoAlone},
      {{"--undo=J", "--backup=K"}, 2, kUndoAlone},
      {{"--undo=J", "--exclude=x"}, 2, kUndoAlone},
      {{"--backup=K", "--force", "T"}, 2,
       "B\x88\xA5" "d: nieznana opcja --force.\r\n" + kSeeHelp},
      {{"--backupK", "T"}, 2,
       "B\x88\xA5" "d: nieznana opcja --backupK.\r\n" + kSeeHelp},
      // Asked for JSON, wherever --json stands, a script gets JSON.
      {{"--backup=K", "--force", "T", "--json"}, 2,
       "{\"error\":{\"argument\":\"--force\",\"reason\":\"unknown_option\","
       "\"what\":\"usage\"},\"exit_code\":2}\r\n"},
      {{"--undo=J", "--yes", "--json"}, 2,
       "{\"error\":{\"reason\":\"undo_with_repair\",\"what\":\"usage\"},"
       "\"exit_code\":2}\r\n"},
      {{"--backup=K", std::string(5000, 'x')}, 2,
       "B\x88\xA5" "d: za d\x88" "ugi argument.\r\n" + kSeeHelp},
      // A value too long given as an argument of its own, as after "=".
      {{"--backup", std::string(5000, 'x'), "T"}, 2,
       "B\x88\xA5" "d: za d\x88" "ugi argument.\r\n" + kSeeHelp},
      {{"--backup=K", "--exclude", std::string(5000, 'x'), "T"}, 2,
       "B\x88\xA5" "d: za d\x88" "ugi argument.\r\n" + kSeeHelp},
      {{"--undo", std::string(5000, 'x')}, 2,
       "B\x88\xA5" "d: za d\x88" "ugi argument.\r\n" + kSeeHelp},
  };
  for (const OptionsCase& c : cases) {
    std::string line;
    // Cut to 20 characters each, so that the cases with 5000 do not flood the trace.
    for (const std::string& a : c.arguments)
      line.append("[").append(a, 0, 20).append("]");
    SCOPED_TRACE(line);
    // A new one for each case, so that the console holds this case's output alone. It must exist
    // before the parser runs, which gets its arguments through Os().
    FakePlatform os;
    os.arguments = c.arguments;
    RepairOptions options;
    // Help and usage errors do not return, so the parser runs inside RunToExit, which gives the
    // exit code, or -1 when the parser came back.
    int code = RunToExit([&] { TakeRepairArguments(options); });
    // An EXPECT, so a wrong code does not keep the later cases from running; the console is
    // printed with it to show which message came instead.
    EXPECT_EQ(c.exitCode, code) << os.console;
    if (c.exitCode == -1) {
      EXPECT_EQ(c.expected, Describe(options));
      // The one case taken here with --exclude also has --json, so SayQuotedPatterns is not called
      // and the console stays empty.
      EXPECT_EQ("", os.console);
    } else if (c.exitCode == 0) {
      // Position 0 means that the console begins with this text. The rest of the help can change
      // without breaking the case, while a usage error is compared whole.
      EXPECT_EQ(0u, os.console.find(c.expected)) << os.console;
    } else {
      EXPECT_EQ(c.expected, os.console);
    }
  }
}

// --runs and --verify: each a command of its own, with --json at most.
TEST(RepairOptions, RunsAndVerify) {
  const std::string kAlone =
      "B\x88\xA5" "d: --runs i --verify dzia\x88" "aj\xA5 same (co najwy\xBE"
      "ej z --json).\r\n" + kSeeHelp;
  // An empty value is refused while the arguments are still being read, so "--runs=" gets its own
  // message and not kAlone. "--runs=K --backup=K" gets kAlone and nothing about a missing tree,
  // because this combination is tested before a repair's needs.
  const OptionsCase cases[] = {
      {{"--runs=K"}, -1, "runs=K verify="},
      {{"--runs", "K", "--json"}, -1, "runs=K verify= json"},
      {{"--verify=J"}, -1, "runs= verify=J"},
      {{"--json", "--verify", "J"}, -1, "runs= verify=J json"},
      {{"--runs="}, 2,
       "B\x88\xA5" "d: po --runs brak katalogu kopii.\r\n" + kSeeHelp},
      {{"--verify"}, 2,
       "B\x88\xA5" "d: po --verify brak dziennika.\r\n" + kSeeHelp},
      {{"--runs=K", "T"}, 2, kAlone},
      {{"--runs=K", "--backup=K"}, 2, kAlone},
      {{"--runs=K", "--yes"}, 2, kAlone},
      {{"--runs=K", "--undo=J"}, 2, kAlone},
      {{"--verify=J", "--dry-run"}, 2, kAlone},
      {{"--verify=J", "--exclude=x"}, 2, kAlone},
      {{"--undo=J", "--verify=J"}, 2, kAlone},
      {{"--runs=K", "--verify=J"}, 2, kAlone},
  };
  for (const OptionsCase& c : cases) {
    std::string line;
    for (const std::string& a : c.arguments) line.append("[").append(a).append("]");
    SCOPED_TRACE(line);
    FakePlatform os;
    os.arguments = c.arguments;
    RepairOptions options;
    int code = RunToExit([&] { TakeRepairArguments(options); });
    EXPECT_EQ(c.exitCode, code) << os.console;
    if (c.exitCode == -1) {
      // Describe does not show these two. Backup, undo and trees need no place in the text, since
      // the parser refuses them next to --runs or --verify.
      EXPECT_EQ(c.expected, "runs=" + options.runs + " verify=" +
                                options.verify +
                                (options.json ? " json" : ""));
      EXPECT_EQ("", os.console);
    } else {
      // No case here ends with 0, so the console can be compared whole for each one that ends the
      // process.
      EXPECT_EQ(c.expected, os.console);
    }
  }
}

}  // namespace
