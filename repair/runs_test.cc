// What kprnapraw reads of a run: its journal summed up for --runs, the
// start from its directory's name, and the names of copies --verify
// accepts.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "repair/runs.h"
#include "repair/verify.h"
#include "tests/test_kprnapraw.h"

namespace {

// Feeds the lines straight to TakeRunLine, with no journal file between. parse throws on a
// malformed line, so a mistyped constant fails the test instead of being skipped.
RunSummary Sum(const std::vector<const char*>& lines) {
  RunSummary summary;
  for (const char* line : lines)
    TakeRunLine(summary, nlohmann::json::parse(line));
  return summary;
}

// Three files planned, which the cases below count against. The second tree has a byte that is not
// UTF-8: its hex form holds the true path, and the readable one has a replacement character there.
constexpr char kStarted[] =
    R"({"step":"started","files":3,"trees":[{"path":"/b/biuro","backup":"biuro"},)"
    R"({"path_hex":"2f622f9d","path":"/b/\ufffd","backup":"x"}]})";
constexpr char kChecked[] = R"({"step":"checked","path":"/b/biuro/1"})";
constexpr char kRefused[] =
    R"({"step":"refused","path":"/b/biuro/2","reason":"locked"})";
constexpr char kFailed[] =
    R"({"step":"failed","path":"/b/biuro/3","what":"perstam"})";
constexpr char kUndone[] = R"({"step":"undone","path":"/b/biuro/1"})";
// A step the summary doesn't count. As a last line it shows a file begun but not brought to its
// end.
constexpr char kOther[] = R"({"step":"backed_up","path":"/b/biuro/1"})";

// The expected ends follow from the counts: killed before the last file, 1 repaired and 1 refused
// make 2 of 3, so Interrupted. Without a first line the end is NotARun, yet the undo is still
// worked out, 1 undone of 1 repaired, hence Whole.
TEST(RunSummary, HowEachRunEndedAndWhatWasUndone) {
  struct {
    const char* name;
    std::vector<const char*> lines;
    RunEnd end;
    RunUndo undo;
    uint64_t repaired, refused, undone;
  } cases[] = {
      {"every file came to its end",
       {kStarted, kOther, kChecked, kRefused, kChecked},
       RunEnd::Finished, RunUndo::None, 2, 1, 0},
      {"killed before the last file",
       {kStarted, kOther, kChecked, kRefused, kOther},
       RunEnd::Interrupted, RunUndo::None, 1, 1, 0},
      {"killed before any file", {kStarted}, RunEnd::Interrupted,
       RunUndo::None, 0, 0, 0},
      {"a failure stopped it", {kStarted, kChecked, kFailed},
       RunEnd::Stopped, RunUndo::None, 1, 0, 0},
      {"undone whole",
       {kStarted, kChecked, kChecked, kChecked, kUndone, kUndone, kUndone},
       RunEnd::Finished, RunUndo::Whole, 3, 0, 3},
      {"undone in part",
       {kStarted, kChecked, kChecked, kChecked, kUndone, kUndone},
       RunEnd::Finished, RunUndo::Part, 3, 0, 2},
      {"no first line", {kChecked, kUndone}, RunEnd::NotARun,
       RunUndo::Whole, 1, 0, 1},
      {"a second first line does not start it again",
       {kStarted, kChecked, kChecked, kChecked, kStarted}, RunEnd::Finished,
       RunUndo::None, 3, 0, 0},
  };
  for (const auto& c : cases) {
    // Names the case in any failure below, as all of them share the same lines of code.
    SCOPED_TRACE(c.name);
    RunSummary summary = Sum(c.lines);
    EXPECT_EQ(c.end, EndOf(summary));
    EXPECT_EQ(c.undo, UndoOf(summary));
    EXPECT_EQ(c.repaired, summary.repaired);
    EXPECT_EQ(c.refused, summary.refused);
    EXPECT_EQ(c.undone, summary.undone);
  }
}

TEST(RunSummary, TreesAsTheFileCallsTakeThem) {
  // Given twice, so that a second first line taken by mistake would show as four trees.
  RunSummary summary = Sum({kStarted, kStarted});
  EXPECT_EQ(3u, summary.files);
  EXPECT_EQ((std::vector<std::string>{"/b/biuro", "/b/\x9d"}),
            summary.trees);
}

// -1 is not unsigned and 7 is no array, yet the line still counts as the first one. The later line
// with 2 files is therefore ignored, and 0 of 0 files makes the run Finished.
TEST(RunSummary, LinesOfTheWrongShapeCountForNothing) {
  RunSummary summary = Sum({R"({"step":"started","files":-1,"trees":7})",
                            R"({"step":3})", R"({"files":9})",
                            R"({"step":"started","files":2})"});
  EXPECT_TRUE(summary.started);
  EXPECT_EQ(0u, summary.files);
  EXPECT_TRUE(summary.trees.empty());
  EXPECT_EQ(RunEnd::Finished, EndOf(summary));
}

// One reading of a run: its lines in order give each file's state.
TEST(RunReading, EachFilesStateFromItsLines) {
  const std::string a64(64, 'a'), b64(64, 'b'), c64(64, 'c');
  auto line = [](const std::string& text) {
    return nlohmann::json::parse(text);
  };
  const std::string backedUp = R"({"step":"backed_up","path":"/b/x",)"
                               R"("backup":"x","size":4,"sha256":")" +
                               a64 + R"("})";
  const std::string checked =
      R"({"step":"checked","path":"/b/x","size":4,"sha256_after":")" + b64 +
      R"("})";
  const struct {
    const char* what;
    std::vector<std::string> lines;
    bool found, claimed;
    uint8_t flags;
  } cases[] = {
      {"repaired", {backedUp, checked}, true, true, kSlotChecked},
      {"refused", {backedUp, R"({"step":"refused","path":"/b/x"})"}, true,
       false, kSlotLeftAsWas},
      {"put back after a failure",
       {backedUp, checked, R"({"step":"restored","path":"/b/x"})"}, true,
       false, kSlotLeftAsWas},
      {"being undone", {backedUp, checked, R"({"step":"undoing","path":"/b/x"})"},
       true, true, kSlotChecked | kSlotUndoing},
      {"undone",
       {backedUp, checked, R"({"step":"undoing","path":"/b/x"})",
        R"({"step":"undone","path":"/b/x"})"},
       true, false, kSlotChecked | kSlotUndone},
      {"a check with no digest", {backedUp, R"({"step":"checked","path":"/b/x"})"},
       true, false, 0},
      {"never backed up", {checked}, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FileTable table;
    uint64_t at = 0;
    for (const std::string& text : c.lines) {
      nlohmann::json l = line(text);
      BackedUp b;
      bool isBackup = TakeBackedUp(l, &b) == BackedUpRead::Whole;
      TakeFileLine(table, l, "/b/x", isBackup ? &b : nullptr, at);
      at += text.size() + 1;
    }
    const Slot* slot = table.Find(KeyOf("/b/x"));
    ASSERT_EQ(c.found, slot != nullptr);
    if (!slot) continue;
    EXPECT_EQ(c.claimed, Claimed(*slot));
    EXPECT_EQ(c.flags, slot->flags);
    EXPECT_EQ(1u, slot->backupAt);
    EXPECT_EQ(4u, slot->size);
  }

  // A later run that backed the claimed file up from another state changed
  // it again; one that found it as this run left it did not; one that then
  // left it as it was did not either.
  FileTable table;
  BackedUp b;
  ASSERT_EQ(BackedUpRead::Whole, TakeBackedUp(line(backedUp), &b));
  TakeFileLine(table, line(backedUp), "/b/x", &b, 0);
  TakeFileLine(table, line(checked), "/b/x", nullptr, 1);
  const std::string later = R"({"step":"backed_up","path":"/b/x",)"
                            R"("backup":"x","size":4,"sha256":")";
  EXPECT_FALSE(TakeLaterLine(table, line(later + a64 + R"("})"), "/b/x"));
  EXPECT_TRUE(TakeLaterLine(table, line(later + c64 + R"("})"), "/b/x"));
  EXPECT_TRUE(table.Find(KeyOf("/b/x"))->flags & kSlotLater);
  EXPECT_FALSE(TakeLaterLine(
      table, line(R"({"step":"refused","path":"/b/x"})"), "/b/x"));
  EXPECT_FALSE(table.Find(KeyOf("/b/x"))->flags & kSlotLater);
  // Of a file this run does not claim, a later run's lines tell nothing.
  EXPECT_FALSE(TakeLaterLine(table, line(later + c64 + R"("})"), "/b/y"));
}

TEST(RunStart, FromTheRunDirectorysName) {
  const std::pair<const char*, const char*> cases[] = {
      {"20261215-104201", "2026-12-15 10:42:01"},
      {"20261215-104201-2", "2026-12-15 10:42:01"},
      {"20261215-104201-1000", "2026-12-15 10:42:01"},
      {"20261215-104201-x", ""},
      {"20261215-104201-", ""},
      {"20261215-104201-10000", ""},
      {"20261215-104201x", ""},
      {"20261215_104201", ""},
      {"2026121-1042010", ""},
      {"2026121a-104201", ""},
      {"20261215-10420", ""},
      {"kopia", ""},
  };
  for (const auto& [name, start] : cases) EXPECT_EQ(start, StartOfRun(name)) << name;
}

// A run's directory is named for the second it started and, for the
// second run or later in that second, its number: what the repair makes,
// the undo and --runs read back, and order the same way.
TEST(RunNames, MadeReadAndOrderedAsTheRunsStarted) {
  LocalTime t{{2026, 12, 15, 0}, 10, 42, 1};
  EXPECT_EQ("20261215-104201", MakeRunName(t, 1));
  EXPECT_EQ("20261215-104201-2", MakeRunName(t, 2));
  EXPECT_EQ("20261215-104201-10", MakeRunName(t, 10));
  RunName run;
  ASSERT_TRUE(ParseRunName("20261215-104201-10", &run));
  EXPECT_EQ("20261215-104201", run.stamp);
  EXPECT_EQ(10u, run.n);
  ASSERT_TRUE(ParseRunName("20261215-104201", &run));
  EXPECT_EQ(1u, run.n);
  // Each before the next, in the order the runs started; then names of
  // no run, among them by their bytes.
  const char* ordered[] = {
      "20261215-104201",    "20261215-104201-2",  "20261215-104201-9",
      "20261215-104201-10", "20261215-104201-11", "20261215-104201-x",
      "20261215-104202",    "20261215-104202-2",  "kopia",
  };
  const size_t n = std::size(ordered);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      EXPECT_EQ(i < j, RunNameBefore(ordered[i], ordered[j]))
          << ordered[i] << " " << ordered[j];
      RunName a, b;
      if (ParseRunName(ordered[i], &a) && ParseRunName(ordered[j], &b)) {
        EXPECT_EQ(i < j, a < b) << ordered[i] << " " << ordered[j];
      }
    }
  }
}

// Names are judged part by part: "..." is an ordinary name, while ".", ".." and an empty part are
// not, and a separator at the end leaves an empty part. The last case gives its length, 8, so that
// the null byte stays inside the string.
TEST(CopyNames, OnlyPlainNamesBelowTheRunsDirectory) {
  // The cases are built with the platform's own separator, so the same table holds on each.
  const std::string sep(1, kPathSeparator);
  struct {
    std::string name;
    bool plain;
  } cases[] = {
      {"biuro" + sep + "kowalski" + sep + "2008K880.6", true},
      {"2008K880.6", true},
      {"..." + sep + "a", true},
      {"", false},
      {sep + "etc" + sep + "passwd", false},
      {".." + sep + "x", false},
      {"biuro" + sep + ".." + sep + ".." + sep + "x", false},
      {"biuro" + sep + "." + sep + "x", false},
      {"biuro" + sep + sep + "x", false},
      {"biuro" + sep, false},
      {"..", false},
      {std::string("biuro\0/x", 8), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.plain, PlainRelativeName(c.name)) << c.name;
#ifdef _WIN32
  // On Windows a colon marks a drive or a stream, and a forward slash separates names as the
  // backslash does.
  EXPECT_FALSE(PlainRelativeName("C:x"));
  EXPECT_FALSE(PlainRelativeName("biuro/../x"));
  EXPECT_FALSE(PlainRelativeName("a:stream"));
#else
  // Elsewhere the colon and the backslash are plain characters, so this is a single name with no
  // ".." part in it.
  EXPECT_TRUE(PlainRelativeName("a:b\\..\\c"));
#endif
}

// The journal of an office's run, rewritten line by line by `edit` (given
// each parsed line and its text, it returns the new text).
void EditJournal(FakePlatform& os, const Office& office,
                 const std::function<std::string(const nlohmann::json&,
                                                 const std::string&)>& edit) {
  std::string& text = os.files[office.JournalPath()].data;
  std::string edited;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    std::string line = text.substr(from, end - from);
    edited += edit(nlohmann::json::parse(line), line) + "\n";
    from = end + 1;
  }
  text = edited;
}

bool Has(const std::string& console, const std::string& text) {
  return console.find(text) != std::string::npos;
}

// A run whose journal cannot be read is still one of the runs counted,
// told with why; the listing ends 1.
TEST(RunsListing, ARunWhoseJournalCannotBeReadIsCountedAndTold) {
  Office office = SmallOffice(1);
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  ASSERT_EQ(0, Repair(os, office)) << os.console;
  os.files.erase(office.JournalPath());
  os.files[office.JournalPath()].isDirectory = true;
  EXPECT_EQ(1, Kprnapraw(os, {"--runs=" + office.backup})) << os.console;
  EXPECT_TRUE(Has(os.console, "nie mo\xBEna odczyta\x86 dziennika " +
                                  office.JournalPath()))
      << os.console;
  EXPECT_TRUE(Has(os.console, "Napraw w katalogu kopii: 1\r\n"))
      << os.console;
  EXPECT_FALSE(Has(os.console, "nie ma \xBE" "adnej naprawy")) << os.console;
}

// --runs of a backup directory that is not there is told as a missing
// directory, and of a file in its place as no directory, on the console
// and in JSON.
TEST(RunsListing, AMissingDirectoryAndAFileAreToldApart) {
  struct Case {
    const char* what;
    bool file;
    std::string shown;  // after "Błąd: "
    const char* reason;
  };
  const Office office = SmallOffice(1);
  const std::string backup = office.backup;
  const Case cases[] = {
      {"missing", false,
       "nie mo\xBEna odczyta\x86 katalogu kopii " + backup +
           ": nie ma takiego katalogu.\r\n",
       "not_found"},
      {"a file", true,
       "katalog kopii " + backup + " nie jest katalogiem.\r\n",
       "not_a_directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform os;
    office.Put(os);
    if (c.file) os.files[backup].data = "kopie";
    EXPECT_EQ(2, Kprnapraw(os, {"--runs=" + backup})) << os.console;
    EXPECT_EQ("B\x88\xA5" "d: " + c.shown, os.console);
    EXPECT_EQ(2, Kprnapraw(os, {"--runs=" + backup, "--json"}));
    nlohmann::json doc = nlohmann::json::parse(os.console);
    EXPECT_EQ(c.reason, doc["error"]["reason"]) << os.console;
  }
}

// A backed_up line whose digest is not 64 digits of lower-case hex is a
// damaged line, not a copy that differs from it.
TEST(RunsVerify, ADigestThatIsNoLowerCaseHexIsADamagedLine) {
  for (const char* change : {"upper case", "a letter past f"}) {
    SCOPED_TRACE(change);
    Office office = SmallOffice(1);
    FakePlatform os;
    office.Put(os);
    office.PlayPerstam(os);
    ASSERT_EQ(0, Repair(os, office)) << os.console;
    EditJournal(os, office, [&](const nlohmann::json& line,
                                const std::string& text) {
      if (line.value("step", "") != "backed_up") return text;
      nlohmann::json edited = line;
      std::string sha = line.value("sha256", "");
      for (char& c : sha) {
        if (std::string(change) == "upper case" && c >= 'a' && c <= 'f')
          c = static_cast<char>(c - 'a' + 'A');
      }
      if (std::string(change) != "upper case") sha[0] = 'g';
      edited["sha256"] = sha;
      return edited.dump();
    });
    EXPECT_EQ(1, Kprnapraw(os, {"--verify=" + office.JournalPath()}))
        << os.console;
    EXPECT_TRUE(Has(os.console, "Kopii uszkodzonych:                 0\r\n"))
        << os.console;
    EXPECT_TRUE(Has(os.console,
                    "Wierszy dziennika uszkodzonych (pomini\xA9te): 1\r\n"))
        << os.console;
    EXPECT_FALSE(Has(os.console, "Uszkodzona kopia pliku ")) << os.console;
  }
}

// A journal line of up to 1 MiB is read; one byte more is damage.
TEST(RunsVerify, ALineOfOneMebibyteIsReadAndOneByteMoreIsDamage) {
  Office office = SmallOffice(2);
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  ASSERT_EQ(0, Repair(os, office)) << os.console;
  size_t backedUp = 0;
  EditJournal(os, office, [&](const nlohmann::json& line,
                              const std::string& text) {
    if (line.value("step", "") != "backed_up") return text;
    // The first copy's line 1 MiB long, the second's a byte longer,
    // with blanks after the object.
    size_t length = (size_t{1} << 20) + backedUp++;
    return text + std::string(length - text.size(), ' ');
  });
  ASSERT_EQ(2u, backedUp);
  EXPECT_EQ(1, Kprnapraw(os, {"--verify=" + office.JournalPath()}))
      << os.console;
  EXPECT_TRUE(Has(os.console, "Ca\x88" "a kopia pliku " +
                                  office.ledgers[0].path))
      << os.console;
  EXPECT_FALSE(Has(os.console, office.ledgers[1].path)) << os.console;
  EXPECT_TRUE(Has(os.console, "Kopii ca\x88ych:                       1\r\n"))
      << os.console;
  EXPECT_TRUE(Has(os.console,
                  "Wierszy dziennika uszkodzonych (pomini\xA9te): 1\r\n"))
      << os.console;
}

}  // namespace

namespace {

// A run's journal as a later run would have written it, had it backed up
// each file from another state: the first digest of each backed_up line
// made another.
std::string LaterCopy(const std::string& journal) {
  std::string later;
  size_t from = 0;
  for (size_t end; (end = journal.find('\n', from)) != std::string::npos;
       from = end + 1) {
    nlohmann::json line = nlohmann::json::parse(journal.substr(from, end - from));
    if (line.value("step", "") == "backed_up")
      line["sha256"] = std::string(64, '0');
    later += line.dump() + "\n";
  }
  return later;
}

// A run directory someone else could have planted (in a backup directory
// others may write in): its journal, a copy of a run's own that claims
// its files, is held to the rule an undo holds its own journal to. The
// undo passes it over with words and puts the files back, where a journal
// of ours in its place would send it to undo that run first; --runs tells
// it as a journal refused, not as a run (exit 1); --verify refuses it.
TEST(PlantedRun, AJournalSomeoneElseCouldWriteIsNoRunOfOurs) {
  struct Case {
    NameGuard guard;
    const char* words;  // after the name at fault
  };
  const Case cases[] = {
      {NameGuard::Owner,
       " nale\xBEy do innego u\xBEytkownika ni\xBE root i uruchamiaj\xA5"
       "cy."},
      {NameGuard::OthersWrite, " mog\xA5 zmienia\x86 grupa albo inni."},
      {NameGuard::Link, " jest dowi\xA5zaniem."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.guard));
    Office office = SmallOffice(1);
    const OfficeLedger& ledger = office.ledgers[0];
    FakePlatform os;
    office.Put(os);
    office.PlayPerstam(os);
    ASSERT_EQ(0, Repair(os, office)) << os.console;
    const std::string planted = office.JournalPath(2);
    os.files[planted].data = LaterCopy(os.files[office.JournalPath()].data);
    // Ours, it makes the undo refuse.
    EXPECT_EQ(2, Undo(os, office)) << os.console;
    EXPECT_TRUE(Has(os.console, "Najpierw cofnij j\xA5: kprnapraw --undo=" +
                                    planted))
        << os.console;
    os.guards[planted] = c.guard;
    EXPECT_EQ(1, Kprnapraw(os, {"--runs=" + office.backup, "--json"}))
        << os.console;
    nlohmann::json runs = nlohmann::json::parse(os.console)["runs"];
    ASSERT_EQ(2u, runs.size()) << os.console;
    EXPECT_EQ("finished", runs[0]["state"]);
    EXPECT_EQ("untrusted", runs[1]["state"]);
    EXPECT_EQ(false, runs[1]["finished"]);
    EXPECT_EQ(1, Kprnapraw(os, {"--runs=" + office.backup})) << os.console;
    EXPECT_TRUE(Has(os.console, std::string(": dziennik odrzucono: ") +
                                    planted + c.words + "\r\n"))
        << os.console;
    EXPECT_TRUE(Has(os.console, "Napraw w katalogu kopii: 2\r\n"))
        << os.console;
    EXPECT_EQ(2, Kprnapraw(os, {"--verify=" + planted})) << os.console;
    EXPECT_EQ("B\x88\xA5" "d: dziennik " + planted + " odrzucono: " +
                  planted + c.words + "\r\n",
              os.console);
    EXPECT_EQ(0, Undo(os, office)) << os.console;
    EXPECT_TRUE(Has(os.console, "Pomijam p\xA2\xABniejszy dziennik " +
                                    planted + " (nie mo\xBEna mu ufa\x86): " +
                                    planted + c.words + "\r\n"))
        << os.console;
    EXPECT_EQ(ledger.original, os.files[ledger.path].data);
  }
}

// A journal looked at and found ours, then swapped for a FIFO or a link
// before it is opened (by whoever could, the look notwithstanding): it is
// refused at the open, not waited on nor followed; --runs counts it as a
// run it could not read, the undo stops before it puts anything back.
TEST(PlantedRun, AJournalSwappedAfterItsLookIsRefusedAtTheOpen) {
  for (bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a link");
    Office office = SmallOffice(1);
    const OfficeLedger& ledger = office.ledgers[0];
    FakePlatform os;
    office.Put(os);
    office.PlayPerstam(os);
    ASSERT_EQ(0, Repair(os, office)) << os.console;
    const std::string later = office.JournalPath(2);
    os.files[later].data = LaterCopy(os.files[office.JournalPath()].data);
    os.files[Under(office.backup, {"cudzy"})].data = "{}\n";
    os.beforeCall = [&](int, const std::string& what,
                        const std::string& file) {
      if (what != "open" || file != later) return;
      if (fifo)
        os.files[later].isSpecial = true;
      else
        os.files[later].linkTo = Under(office.backup, {"cudzy"});
    };
    EXPECT_EQ(1, Kprnapraw(os, {"--runs=" + office.backup})) << os.console;
    EXPECT_TRUE(Has(os.console, "nie mo\xBEna odczyta\x86 dziennika " + later))
        << os.console;
    os.files[later].isSpecial = false;
    os.files[later].linkTo.clear();
    EXPECT_EQ(2, Undo(os, office)) << os.console;
    EXPECT_TRUE(Has(os.console, "nie mo\xBEna odczyta\x86 dziennika " + later))
        << os.console;
    EXPECT_EQ(ledger.repaired, os.files[ledger.path].data);
  }
}

}  // namespace
