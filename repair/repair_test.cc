// A repair run through the fake platform, with perstam played by the test:
// what is shown, the exit code, the journal, the backups and what was put
// on the disk; each way perstam or the check can fail, the refusals, and
// the undo.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "repair/files.h"
#include "repair/test_office.h"
#include "tests/test_kprnapraw.h"

namespace {

using Json = nlohmann::json;

// A plain substring search: a text that must be a whole line has to carry its own \r\n, and one
// that spans several lines also proves that they follow each other directly.
bool Has(const std::string& console, const std::string& line) {
  return console.find(line) != std::string::npos;
}

// operator[] on the files would create an empty entry for a journal that does not exist, so a
// missing journal shows up as no lines, not as an error here.
std::vector<Json> Journal(FakePlatform& os, const Office& office, int n = 1) {
  return JournalLines(os.files[office.JournalPath(n)].data);
}

// What the console shows is in code page 852, so the Polish letters are written as bytes: \xA9,
// \x88 and \xA2 here are single letters of that page, not UTF-8.
const std::string kStopped =
    "Napraw\xA9 przerwano; pozosta\x88ych plik\xA2w nie ruszano.\r\n";

TEST(RepairRun, RepairsEachFileWithABackupOnTheDiskFirst) {
  Office office = SmallOffice();
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  ASSERT_EQ(0, Repair(os, office)) << os.console;

  const std::string run = office.RunDirectory();
  EXPECT_TRUE(Has(os.console, "Kopie i dziennik: " + run + "\r\n"));
  EXPECT_TRUE(Has(os.console,
                  "Plik\xA2w naprawionych:                3\r\n"
                  "Plik\xA2w pomini\xA9tych:                 0\r\n"
                  "Cofni\xA9" "cie naprawy: kprnapraw --undo=" +
                      office.JournalPath() + "\r\n"))
      << os.console;
  ASSERT_EQ(3u, os.programCalls.size());
  for (size_t i = 0; i < office.ledgers.size(); ++i) {
    const OfficeLedger& ledger = office.ledgers[i];
    SCOPED_TRACE(ledger.path);
    EXPECT_EQ(ledger.repaired, os.files[ledger.path].data);
    const std::string backup = office.BackupOf(ledger);
    EXPECT_EQ(ledger.original, os.files[backup].data);
    // The copy and its name are on the disk.
    EXPECT_EQ(1u, os.flushedFiles.count(backup));
    EXPECT_EQ(1u, os.flushedDirectories.count(
                      backup.substr(0, backup.rfind(kPathSeparator))));
    EXPECT_TRUE(Has(os.console, "Naprawiono " + ledger.path + "\r\n"));
    // perstam beside kprnapraw, in the file's directory, the bare name,
    // once for each file (files in flight start theirs in any order).
    const std::string directory =
        ledger.path.substr(0, ledger.path.rfind(kPathSeparator));
    size_t started = 0;
    for (const FakeProgramCall& call : os.programCalls) {
      if (call.directory != directory) continue;
      ++started;
      EXPECT_EQ(office.perstam, call.program);
      EXPECT_EQ(std::vector<std::string>{
                    ledger.path.substr(ledger.path.rfind(kPathSeparator) + 1)},
                call.arguments);
    }
    EXPECT_EQ(1u, started);
  }
  // The run's directory, the backup directory and the journal's name.
  EXPECT_EQ(1u, os.flushedDirectories.count(run));
  EXPECT_EQ(1u, os.flushedDirectories.count(office.backup));
  EXPECT_EQ(1u, os.flushedDirectories.count(office.home));
  EXPECT_EQ(1u, os.flushedFiles.count(office.JournalPath()));
  EXPECT_EQ(0, os.openFiles);

  // The journal: the start, the plan, then each file's steps in their
  // order (the files' lines between each other's: several are in flight).
  std::vector<Json> lines = Journal(os, office);
  ASSERT_EQ(1u + 3 + 3 * 3, lines.size());
  std::vector<Json> backedUps;
  EXPECT_EQ("started", lines[0]["step"]);
  EXPECT_EQ(3, lines[0]["files"]);
  EXPECT_EQ(office.tree, lines[0]["trees"][0]["path"]);
  EXPECT_EQ("biuro", lines[0]["trees"][0]["backup"]);
  for (size_t i = 0; i < 3; ++i) {
    const OfficeLedger& ledger = office.ledgers[i];
    const Json& planned = lines[1 + i];
    EXPECT_EQ("planned", planned["step"]);
    EXPECT_EQ(ledger.path, planned["path"]);
    EXPECT_FALSE(planned.contains("path_hex"));
    std::vector<Json> steps(lines.begin() + 4, lines.end());
    steps = LinesOf(steps, ledger.path);
    ASSERT_EQ(3u, steps.size());
    const Json& backedUp = steps[0];
    const Json& restamped = steps[1];
    const Json& checked = steps[2];
    backedUps.push_back(backedUp);
    EXPECT_EQ("backed_up", backedUp["step"]);
    EXPECT_EQ(ledger.path, backedUp["path"]);
    EXPECT_EQ("biuro" + std::string(1, kPathSeparator) + ledger.label,
              backedUp["backup"]);
    EXPECT_EQ(ledger.original.size(), backedUp["size"]);
    EXPECT_EQ(64u, backedUp["sha256"].get<std::string>().size());
    EXPECT_EQ("restamped", restamped["step"]);
    EXPECT_EQ(0, restamped["perstam_exit_code"]);
    // perstam's own words are code page 852; its last line is plain.
    std::string output = restamped["perstam_output"];
    EXPECT_NE(std::string::npos,
              output.find(" dane z " + ledger.label.substr(2) +
                          ".\r\nKoniec.\r\n"))
        << output;
    EXPECT_EQ("checked", checked["step"]);
    EXPECT_EQ(ledger.repaired.size(), checked["size"]);
    EXPECT_NE(backedUp["sha256"], checked["sha256_after"]);
  }
  EXPECT_EQ(backedUps[0]["sha256"] == backedUps[1]["sha256"], false);

  // A second run finds nothing to do.
  EXPECT_EQ(0, Repair(os, office)) << os.console;
  EXPECT_TRUE(Has(os.console, "Wynik: nic do naprawy.\r\n"));
  EXPECT_EQ(3u, os.programCalls.size());
}

// On a network file system a close's unlock may reach the server after
// the next open's lock: none of the run's own opens, closed just before
// the same file is opened again (a copy made alone, then read back), may
// keep the next out.
TEST(RepairRun, ItsOwnLocksLeftByALateCloseKeepNoStepOut) {
  Office office = SmallOffice();
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  os.locksOutliveClose = true;
  ASSERT_EQ(0, Repair(os, office)) << os.console;
  for (const OfficeLedger& ledger : office.ledgers)
    EXPECT_EQ(ledger.repaired, os.files[ledger.path].data) << ledger.path;
}

// A lock that perstam reports before it has changed anything costs only that one file: the run
// ends with 1, not 2, and the third file is still repaired.
TEST(RepairRun, ALockedFileIsRefusedAndTheRunGoesOn) {
  Office office = SmallOffice();
  const OfficeLedger& locked = office.ledgers[1];
  office.plays[locked.path] = Play::Locked;
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  ASSERT_EQ(1, Repair(os, office)) << os.console;
  EXPECT_EQ(office.ledgers[0].repaired, os.files[office.ledgers[0].path].data);
  EXPECT_EQ(locked.original, os.files[locked.path].data);
  EXPECT_EQ(office.ledgers[2].repaired, os.files[office.ledgers[2].path].data);
  EXPECT_TRUE(Has(os.console,
                  "Pomijam " + locked.path +
                      ": plik jest zablokowany przez inny program (I/O error "
                      "32).\r\n"));
  EXPECT_TRUE(Has(os.console, "Plik\xA2w naprawionych:                2\r\n"
                              "Plik\xA2w pomini\xA9tych:                 1\r\n"));
  std::vector<Json> lines = Journal(os, office);
  // The copy is made before perstam is started, so a file refused for its lock has a backup all
  // the same. No `failed` or `restored` may appear: nothing was changed and nothing had to be put
  // back.
  EXPECT_EQ((std::vector<std::string>{"planned", "backed_up", "refused"}),
            StepsOf(lines, locked.path));
  for (const Json& line : lines)
    if (line.value("step", "") == "refused") {
      EXPECT_EQ("locked", line["reason"]);
      EXPECT_EQ(1, line["perstam_exit_code"]);
    }

  // The undo puts back the two repaired; the locked one is as it was.
  ASSERT_EQ(0, Undo(os, office)) << os.console;
  for (const OfficeLedger& ledger : office.ledgers)
    EXPECT_EQ(ledger.original, os.files[ledger.path].data) << ledger.path;
  EXPECT_TRUE(Has(os.console, "Bez zmian (taki jak przed napraw\xA5): " +
                                  locked.path + "\r\n"));
}

// Another program takes a planned file for itself after the plan, while
// the question waits: its copy cannot be read, so the file is passed over
// with its reason, as one held before the plan is, and the run goes on
// with the next. Nothing of it is copied nor touched, and perstam never
// sees it.
TEST(RepairRun, AFileLockedAfterThePlanIsRefusedAndTheRunGoesOn) {
  class LockedAtTheQuestion : public FakePlatform {
   public:
    std::string path;
    OsCode ReadInputLine(char* out, size_t cap, size_t* n,
                         bool* ended) override {
      foreignLocks[path] = Lock::Exclusive;
      return FakePlatform::ReadInputLine(out, cap, n, ended);
    }
  };
  for (bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "on the console");
    Office office = SmallOffice();
    const OfficeLedger& locked = office.ledgers[1];
    LockedAtTheQuestion os;
    os.path = locked.path;
    office.Put(os);
    office.PlayPerstam(os);
    std::vector<std::string> arguments = {"--backup=" + office.backup};
    if (json) {
      // No question: taken once the plan is made, before the first copy.
      arguments.insert(arguments.end(), {"--yes", "--json"});
      os.beforeCall = [&](int, const std::string& what, const std::string&) {
        if (what == "mkdir") os.foreignLocks[locked.path] = FakePlatform::Lock::Exclusive;
      };
    } else {
      os.inputTerminal = true;
      os.input = "t\n";
    }
    arguments.push_back(office.tree);
    ASSERT_EQ(1, Kprnapraw(os, arguments)) << os.console;
    EXPECT_EQ(office.ledgers[0].repaired,
              os.files[office.ledgers[0].path].data);
    EXPECT_EQ(locked.original, os.files[locked.path].data);
    EXPECT_EQ(office.ledgers[2].repaired,
              os.files[office.ledgers[2].path].data);
    EXPECT_EQ(2u, os.programCalls.size());
    EXPECT_EQ(0u, os.files.count(office.BackupOf(locked)));
    if (json) {
      Json doc = Json::parse(os.console);
      ASSERT_EQ(3u, doc["results"].size()) << os.console;
      EXPECT_EQ((Json{{"path", locked.path},
                      {"reason", "locked"},
                      {"result", "refused"}}),
                doc["results"][1]);
      EXPECT_EQ(1, doc["exit_code"]);
    } else {
      EXPECT_TRUE(Has(os.console,
                      "Naprawiono " + office.ledgers[0].path + "\r\n"
                      "Pomijam " + locked.path +
                      ": plik jest zablokowany przez inny program (I/O "
                      "error 32).\r\n"
                      "Naprawiono " + office.ledgers[2].path + "\r\n"))
          << os.console;
      EXPECT_TRUE(Has(os.console,
                      "Plik\xA2w naprawionych:                2\r\n"
                      "Plik\xA2w pomini\xA9tych:                 1\r\n"));
    }
    std::vector<Json> lines = Journal(os, office);
    EXPECT_EQ((std::vector<std::string>{"planned", "refused"}),
              StepsOf(lines, locked.path));
    for (const Json& line : lines)
      if (line.value("step", "") == "refused") {
        EXPECT_EQ("locked", line["reason"]);
        EXPECT_FALSE(line.contains("perstam_exit_code"));
      }

    // The undo puts back the two repaired and has nothing of the third.
    os.foreignLocks.clear();
    os.beforeCall = nullptr;
    ASSERT_EQ(0, Undo(os, office)) << os.console;
    for (const OfficeLedger& ledger : office.ledgers)
      EXPECT_EQ(ledger.original, os.files[ledger.path].data) << ledger.path;
  }
}

// A file perstam left as it was, by its report and by the digest, is
// refused and the run goes on; so is one the plan finds it may not write,
// before perstam is started for it.
TEST(RepairRun, AFileLeftAsItWasIsRefusedAndTheRunGoesOn) {
  const std::string kPassedOver = "Pomijam ";
  const std::string kReadOnly = kReadOnlyShown;
  struct {
    const char* name;
    Play play;
    bool readOnly;        // the file may not be written, seen in the plan
    const char* reason;   // the journal's and the document's
    std::string shown;
    bool perstamRan;
    bool folderShut = false;  // no name may be made in its folder
    bool folderTooLong = false;  // no program may be started in it
  } cases[] = {
      {"perstam denied", Play::Denied, false, "read_only", kReadOnly, true},
      {"perstam failed at once", Play::FailsAtOnce, false, "perstam_left_it",
       ": PERSTAM nie przestawi\x88 pliku i zostawi\x88 go bez zmian (jego "
       "s\x88owa s\xA5 w dzienniku).\r\n",
       true},
      {"read-only in the plan", Play::Restamp, true, "read_only", kReadOnly,
       false},
      {"a folder where no directory of perstam's can be made",
       Play::Restamp, false, "folder_not_writable",
       ": w katalogu pliku nie mo\xBEna zak\x88" "ada\x86 katalog\xA2w, a "
       "PERSTAM pracuje we w\x88" "asnym katalogu obok pliku; plik zostaje "
       "bez zmian.\r\n",
       false, true},
      {"a folder too long for a program's current directory", Play::Restamp,
       false, "folder_path_too_long",
       ": \x98" "cie\xBEka katalogu pliku jest za d\x88uga (ponad 258 "
       "znak\xA2w), by Windows uruchomi\x88 w nim PERSTAM; plik zostaje bez "
       "zmian.\r\n",
       false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Office office = SmallOffice();
    const OfficeLedger& left = office.ledgers[1];
    office.plays[left.path] = c.play;
    FakePlatform os;
    office.Put(os);
    os.files[left.path].readOnly = c.readOnly;
    const std::string folder =
        left.path.substr(0, left.path.rfind(kPathSeparator));
    if (c.folderShut) {
      // ... nor on the backup's file system.
      os.shutDirectories.insert(folder);
      os.spareOnAnotherVolume = true;
    }
    if (c.folderTooLong) os.tooLongDirectories.insert(folder);
    office.PlayPerstam(os);
    ASSERT_EQ(1, Repair(os, office)) << os.console;
    EXPECT_EQ(office.ledgers[0].repaired,
              os.files[office.ledgers[0].path].data);
    EXPECT_EQ(left.original, os.files[left.path].data);
    EXPECT_EQ(office.ledgers[2].repaired,
              os.files[office.ledgers[2].path].data);
    EXPECT_TRUE(Has(os.console, kPassedOver + left.path + c.shown))
        << os.console;
    EXPECT_EQ(c.perstamRan ? 3u : 2u, os.programCalls.size());
    EXPECT_TRUE(Has(os.console, "Plik\xA2w naprawionych:                2\r\n"
                                "Plik\xA2w pomini\xA9tych:                 1\r\n"))
        << os.console;
    std::vector<Json> lines = Journal(os, office);
    std::vector<std::string> steps = {"planned", "backed_up", "refused"};
    // Never planned nor touched: only said to be passed over, and why.
    if (!c.perstamRan) steps = {"passed_over"};
    EXPECT_EQ(steps, StepsOf(lines, left.path));
    for (const Json& line : lines) {
      if (line.value("step", "") == "refused") {
        EXPECT_EQ(c.reason, line["reason"]);
        EXPECT_EQ(1, line["perstam_exit_code"]);
      }
      if (line.value("step", "") == "passed_over") {
        EXPECT_EQ(c.reason, line["reason"]);
        EXPECT_FALSE(line.contains("perstam_exit_code"));
      }
    }
    ASSERT_EQ(0, Undo(os, office)) << os.console;
    for (const OfficeLedger& ledger : office.ledgers)
      EXPECT_EQ(ledger.original, os.files[ledger.path].data) << ledger.path;
  }
}

// A folder that takes no new name from the account running: perstam's own
// directory, and the second name of the file in it, are made in the run's
// directory instead (the same file system), and the file is repaired as
// any other; nothing of it stays behind.
TEST(RepairRun, AFolderThatTakesNoNameHasPerstamsDirectoryInTheRun) {
  Office office = SmallOffice();
  const OfficeLedger& shut = office.ledgers[1];
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  const std::string folder = DirectoryOf(shut.path);
  os.shutDirectories.insert(folder);
  ASSERT_EQ(0, Repair(os, office)) << os.console;
  for (const OfficeLedger& ledger : office.ledgers)
    EXPECT_EQ(ledger.repaired, os.files[ledger.path].data) << ledger.path;
  // The files are under way at once: their tries come in any order.
  std::multiset<std::string> tried;
  for (const std::string& at : os.ownDirectoriesTried)
    tried.insert(DirectoryOf(at));
  EXPECT_EQ((std::multiset<std::string>{DirectoryOf(office.ledgers[0].path),
                                        office.RunDirectory(),
                                        DirectoryOf(office.ledgers[2].path)}),
            tried);
  for (const auto& [path, file] : os.files)
    EXPECT_EQ(std::string::npos, path.find(".kprnapraw-perstam-")) << path;
  EXPECT_TRUE(Has(os.console, "Plik\xA2w naprawionych:                3\r\n"
                              "Plik\xA2w pomini\xA9tych:                 0\r\n"))
      << os.console;
}

// perstam's own directory beside a file: anyone who may write the folder
// can make directories there, so its name is one nobody can foresee, a
// name found taken means another, and a folder where every try was taken
// passes over that file alone.
TEST(RepairRun, NamesForPerstamsOwnDirectoryTakenFirstStopNoRun) {
  // The fake's random source gives 0, 1, 2, ...: the first two names.
  const std::string kPrefix = ".kprnapraw-perstam-";
  const std::string kFirst = kPrefix + "000102030405060708090a0b0c0d0e0f";
  const std::string kSecond = kPrefix + "101112131415161718191a1b1c1d1e1f";
  {
    SCOPED_TRACE("the first three names of each file taken");
    Office office = SmallOffice();
    FakePlatform os;
    office.Put(os);
    office.PlayPerstam(os);
    std::map<std::string, int> tries;  // by folder
    os.beforeOwnDirectory = [&](const std::string& path) {
      if (++tries[DirectoryOf(path)] <= 3) os.files[path].isDirectory = true;
    };
    ASSERT_EQ(0, Repair(os, office)) << os.console;
    for (const OfficeLedger& ledger : office.ledgers)
      EXPECT_EQ(ledger.repaired, os.files[ledger.path].data) << ledger.path;
    ASSERT_EQ(12u, os.ownDirectoriesTried.size());
    // The first two names drawn went to whichever files came first (files
    // are in flight together); every folder had its four tries.
    std::set<std::string> names;
    for (const std::string& tried : os.ownDirectoriesTried)
      names.insert(tried.substr(tried.rfind(kPathSeparator) + 1));
    EXPECT_EQ(1u, names.count(kFirst));
    EXPECT_EQ(1u, names.count(kSecond));
    for (const OfficeLedger& ledger : office.ledgers)
      EXPECT_EQ(4, tries[DirectoryOf(ledger.path)]) << ledger.path;
    std::set<std::string> distinct(os.ownDirectoriesTried.begin(),
                                   os.ownDirectoriesTried.end());
    EXPECT_EQ(12u, distinct.size());
    // Each file's own directory is gone again; the names taken stay.
    size_t left = 0;
    for (const auto& [path, file] : os.files)
      if (path.find(kPrefix) != std::string::npos) ++left;
    EXPECT_EQ(9u, left);
  }
  {
    SCOPED_TRACE("every name in one folder taken");
    Office office = SmallOffice();
    const OfficeLedger& left = office.ledgers[1];
    FakePlatform os;
    office.Put(os);
    office.PlayPerstam(os);
    size_t takenTries = 0;
    os.beforeOwnDirectory = [&](const std::string& path) {
      if (DirectoryOf(path) != DirectoryOf(left.path)) return;
      os.files[path].isDirectory = true;
      ++takenTries;
    };
    ASSERT_EQ(1, Repair(os, office)) << os.console;
    EXPECT_EQ(office.ledgers[0].repaired,
              os.files[office.ledgers[0].path].data);
    EXPECT_EQ(left.original, os.files[left.path].data);
    EXPECT_EQ(office.ledgers[2].repaired,
              os.files[office.ledgers[2].path].data);
    // A bounded number of tries, and more than one.
    EXPECT_GT(takenTries, 1u);
    EXPECT_LT(takenTries, 1000u);
    EXPECT_EQ(2u, os.programCalls.size());
    EXPECT_TRUE(Has(os.console,
                    "Pomijam " + left.path +
                        ": nie da si\xA9 za\x88o\xBEy\x86 obok pliku "
                        "w\x88" "asnego katalogu PERSTAM; plik zostaje bez "
                        "zmian.\r\n"))
        << os.console;
    EXPECT_TRUE(Has(os.console, "Plik\xA2w naprawionych:                2\r\n"
                                "Plik\xA2w pomini\xA9tych:                 1\r\n"))
        << os.console;
    std::vector<Json> lines = Journal(os, office);
    EXPECT_EQ((std::vector<std::string>{"planned", "backed_up", "refused"}),
              StepsOf(lines, left.path));
    for (const Json& line : lines) {
      if (line.value("step", "") == "refused") {
        EXPECT_EQ("no_own_directory", line["reason"]);
      }
    }
    ASSERT_EQ(0, Undo(os, office)) << os.console;
    for (const OfficeLedger& ledger : office.ledgers)
      EXPECT_EQ(ledger.original, os.files[ledger.path].data) << ledger.path;
  }
}

// A Ctrl+C while files are under way: those are finished, no other is
// started, the journal says so, and the program ends with 130 and how to
// undo. Files start in the plan's order: those started are the first ones.
// One during the last file ends the same way.
TEST(RepairRun, ACtrlCFinishesTheFilesUnderWayAndStops) {
  for (size_t after : {1u, 3u}) {
    SCOPED_TRACE(after);
    Office office = SmallOffice();
    FakePlatform os;
    office.Put(os);
    office.PlayPerstam(os);
    os.interruptAfterRuns = after;
    ASSERT_EQ(130, Repair(os, office)) << os.console;
    EXPECT_LE(after, os.programCalls.size());
    std::vector<Json> lines = Journal(os, office);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("interrupted", lines.back()["step"]);
    const std::vector<std::string> repaired = {"planned", "backed_up",
                                               "restamped", "checked"};
    size_t started = 0;
    for (size_t i = 0; i < office.ledgers.size(); ++i) {
      const OfficeLedger& ledger = office.ledgers[i];
      SCOPED_TRACE(ledger.path);
      std::vector<std::string> steps = StepsOf(lines, ledger.path);
      if (steps.size() > 1) {
        EXPECT_EQ(started, i) << "a file started before one ahead of it";
        ++started;
        EXPECT_EQ(repaired, steps);
        EXPECT_EQ(ledger.repaired, os.files[ledger.path].data);
        EXPECT_TRUE(Has(os.console, "Naprawiono " + ledger.path + "\r\n"));
      } else {
        EXPECT_EQ(std::vector<std::string>{"planned"}, steps);
        EXPECT_EQ(ledger.original, os.files[ledger.path].data);
      }
    }
    EXPECT_LE(after, started);
    EXPECT_EQ(started, os.programCalls.size());
    EXPECT_TRUE(Has(os.console,
                    "Napraw\xA9 przerwano na \xBE\xA5" "danie (Ctrl+C); "
                    "pozosta\x88ych plik\xA2w nie ruszano.\r\n"
                    "Cofni\xA9" "cie naprawy: kprnapraw --undo=" +
                        office.JournalPath() + "\r\n"))
        << os.console;
    // The undo is a process of its own: the Ctrl+C was the repair's.
    os.interruptAfterRuns = 0;
    ASSERT_EQ(0, Undo(os, office)) << os.console;
    for (const OfficeLedger& ledger : office.ledgers)
      EXPECT_EQ(ledger.original, os.files[ledger.path].data) << ledger.path;
  }
}

// An office of more files than are ever in flight at once: a file past
// the first ones waits for the first to be told, so a Ctrl+C during the
// first file, or the first file's failure, starts none of them. Those
// under way end, each repaired, or put back, or never touched.
TEST(RepairRun, AStopStartsNoFileBeyondThoseUnderWay) {
  constexpr int kFiles = 40;  // more than the 32 in flight
  for (bool failFirst : {false, true}) {
    SCOPED_TRACE(failFirst ? "the first file fails" : "a Ctrl+C");
    Office office;
    for (int i = 0; i < kFiles; ++i) {
      char client[8];
      std::snprintf(client, sizeof client, "k%02d", i);
      office.Add(client, "2008K880.6", 2, 3, 100 + i);
    }
    if (failFirst) office.plays[office.ledgers[0].path] = Play::FailMidway;
    FakePlatform os;
    office.Put(os);
    office.PlayPerstam(os);
    if (!failFirst) os.interruptAfterRuns = 1;
    ASSERT_EQ(failFirst ? 2 : 130, Repair(os, office)) << os.console;
    std::vector<Json> lines = Journal(os, office);
    for (int i = 0; i < kFiles; ++i) {
      const OfficeLedger& ledger = office.ledgers[i];
      SCOPED_TRACE(ledger.path);
      std::vector<std::string> steps = StepsOf(lines, ledger.path);
      const std::string& now = os.files[ledger.path].data;
      if (i == 0 && failFirst) {
        EXPECT_EQ(ledger.original, now);
        EXPECT_EQ((std::vector<std::string>{"planned", "backed_up", "failed",
                                            "restored"}),
                  steps);
      } else if (i >= 32 || steps.size() == 1) {
        EXPECT_EQ(std::vector<std::string>{"planned"}, steps);
        EXPECT_EQ(ledger.original, now);
      } else {
        EXPECT_EQ((std::vector<std::string>{"planned", "backed_up",
                                            "restamped", "checked"}),
                  steps);
        EXPECT_EQ(ledger.repaired, now);
      }
    }
    EXPECT_GE(32u, os.programCalls.size());
    // The undo is a process of its own: the Ctrl+C was the repair's.
    os.interruptAfterRuns = 0;
    ASSERT_EQ(0, Undo(os, office)) << os.console;
    for (const OfficeLedger& ledger : office.ledgers)
      EXPECT_EQ(ledger.original, os.files[ledger.path].data) << ledger.path;
  }
}

// perstam failing, or the check finding the file wrong, on the second file.
struct FailureCase {
  Play play;
  const char* what;   // the journal's "what" of the failure
  const char* check;  // its "check", if any
  bool changed;       // the file changed, and is put back
  const char* shown;  // what is shown of the failure
};

TEST(RepairRun, AFailureOnAFilePutsItBackAndStops) {
  const std::string checkLine = "po PERSTAM plik nie zgadza si\xA9 z kopi\xA5: ";
  const FailureCase cases[] = {
      {Play::FailMidway, "perstam", nullptr, true,
       // Its last line, the message; the whole output is in the journal.
       "PERSTAM napisa\x88: I/O error 1117.\r\n"},
      {Play::DieQuietly, "perstam", nullptr, false,
       "B\x88\xA5" "d: PERSTAM nie przestawi\x88 pliku "},
      // Left as it was, but its report says it had begun converting.
      {Play::FailsConverting, "perstam", nullptr, false,
       "PERSTAM napisa\x88: I/O error 112.\r\n"},
      {Play::Nothing, "check", "dates_left", false,
       "zosta\x88y daty do zmiany.\r\n"},
      {Play::ByteOutside, "check", "outside_dates", true,
       "r\xA2\xBEni si\xA9 poza datami.\r\n"},
      {Play::TailByte, "check", "outside_dates", true,
       "r\xA2\xBEni si\xA9 poza datami.\r\n"},
      {Play::Longer, "check", "size", true, "ma inny rozmiar.\r\n"},
      // Month and year right, yet not the copy's dates.
      {Play::DaysChanged, "check", "other_dates", true,
       "r\xA2\xBEni si\xA9 w datach nie tylko miesi\xA5" "cem i rokiem.\r\n"},
      {Play::EmptiesADate, "check", "other_dates", true,
       "r\xA2\xBEni si\xA9 w datach nie tylko miesi\xA5" "cem i rokiem.\r\n"},
      {Play::FillsADate, "check", "other_dates", true,
       "r\xA2\xBEni si\xA9 w datach nie tylko miesi\xA5" "cem i rokiem.\r\n"},
  };
  for (const FailureCase& c : cases) {
    Office office = SmallOffice();
    const OfficeLedger& bad = office.ledgers[1];
    SCOPED_TRACE(static_cast<int>(c.play));
    office.plays[bad.path] = c.play;
    FakePlatform os;
    office.Put(os);
    office.PlayPerstam(os);
    ASSERT_EQ(2, Repair(os, office)) << os.console;
    EXPECT_EQ(office.ledgers[0].repaired,
              os.files[office.ledgers[0].path].data);
    EXPECT_EQ(bad.original, os.files[bad.path].data);
    // The third file was under way beside the second, or not yet begun:
    // finished whole and told after the failure, or never touched.
    const OfficeLedger& third = office.ledgers[2];
    std::vector<Json> lines = Journal(os, office);
    bool thirdDone = StepsOf(lines, third.path).size() > 1;
    EXPECT_EQ(thirdDone ? third.repaired : third.original,
              os.files[third.path].data);
    EXPECT_EQ(thirdDone ? 3u : 2u, os.programCalls.size());
    EXPECT_TRUE(Has(os.console, c.shown)) << os.console;
    EXPECT_TRUE(Has(os.console, (c.changed ? "Przywr\xA2" "cono plik z kopii: "
                                           : "Plik jest taki, jak by\x88: ") +
                                    bad.path + "\r\n" +
                                    (thirdDone ? "Naprawiono " + third.path +
                                                     "\r\n"
                                               : std::string()) +
                                    kStopped +
                                    "Cofni\xA9" "cie naprawy: kprnapraw "
                                    "--undo=" + office.JournalPath() + "\r\n"))
        << os.console;
    EXPECT_EQ(c.check != nullptr,
              Has(os.console, "B\x88\xA5" "d: " + checkLine + bad.path))
        << os.console;
    std::vector<std::string> steps = {"planned", "backed_up"};
    if (c.check) steps.push_back("restamped");
    steps.push_back("failed");
    if (c.changed) steps.push_back("restored");
    EXPECT_EQ(steps, StepsOf(lines, bad.path));
    EXPECT_EQ(thirdDone ? (std::vector<std::string>{"planned", "backed_up",
                                                    "restamped", "checked"})
                        : (std::vector<std::string>{"planned"}),
              StepsOf(lines, third.path));
    for (const Json& line : lines)
      if (line.value("step", "") == "failed") {
        EXPECT_EQ(c.what, line["what"]);
        if (c.check) {
          EXPECT_EQ(c.check, line["check"]);
        }
      }
    // The undo puts the first file back too.
    ASSERT_EQ(0, Undo(os, office)) << os.console;
    for (const OfficeLedger& ledger : office.ledgers)
      EXPECT_EQ(ledger.original, os.files[ledger.path].data) << ledger.path;
  }
}

TEST(RepairRun, APerstamThatCannotStartStopsTheRun) {
  Office office = SmallOffice(2);
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  // The second file's perstam, whenever it comes among the files in
  // flight.
  os.failCalls.insert({"run", DirectoryOf(office.ledgers[1].path)});
  os.faultCode = kOsAccessDenied;
  ASSERT_EQ(2, Repair(os, office)) << os.console;
  EXPECT_EQ(office.ledgers[0].repaired, os.files[office.ledgers[0].path].data);
  EXPECT_EQ(office.ledgers[1].original, os.files[office.ledgers[1].path].data);
  EXPECT_TRUE(Has(os.console, "B\x88\xA5" "d: nie mo\xBEna uruchomi\x86 "
                              "PERSTAM dla pliku " +
                                  office.ledgers[1].path + ": "))
      << os.console;
  EXPECT_TRUE(Has(os.console, "Plik jest taki, jak by\x88: " +
                                  office.ledgers[1].path + "\r\n" + kStopped))
      << os.console;
}

// The undo decides for each file by itself: one changed since the repair and one that is gone are
// passed over, the third is still put back, and exit code 1 tells that something needs a look.
TEST(RepairUndo, PutsBackOnlyWhatIsAsTheRunLeftIt) {
  Office office = SmallOffice();
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  ASSERT_EQ(0, Repair(os, office)) << os.console;
  const OfficeLedger& a = office.ledgers[0];
  const OfficeLedger& b = office.ledgers[1];
  const OfficeLedger& c = office.ledgers[2];
  // a changed by hand since (a byte of a date), b gone.
  os.files[a.path].data[10] ^= 1;
  std::string aNow = os.files[a.path].data;
  os.files.erase(b.path);
  ASSERT_EQ(1, Undo(os, office)) << os.console;
  EXPECT_EQ(aNow, os.files[a.path].data);
  // The missing file is not created again from its backup.
  EXPECT_EQ(0u, os.files.count(b.path));
  EXPECT_EQ(c.original, os.files[c.path].data);
  EXPECT_TRUE(Has(os.console, "Pomijam " + a.path +
                                  ": plik zmieni\x88 si\xA9 po naprawie.\r\n"));
  EXPECT_TRUE(Has(os.console, "Pomijam " + b.path + ": pliku nie ma.\r\n"));
  EXPECT_TRUE(Has(os.console, "Przywr\xA2" "cono " + c.path + "\r\n"));
  EXPECT_TRUE(Has(os.console, "Plik\xA2w przywr\xA2" "conych:               1\r\n"
                              "Plik\xA2w pomini\xA9tych:                 2\r\n"))
      << os.console;
  // `undoing` is written before the file is touched and `undone` after it, so an undo that is cut
  // off between them leaves a trace the next one can go by.
  EXPECT_EQ((std::vector<std::string>{"planned", "backed_up", "restamped",
                                      "checked", "undoing", "undone"}),
            StepsOf(Journal(os, office), c.path));
  // The original bytes were flushed to the disk as well, not only written.
  EXPECT_EQ(1u, os.flushedFiles.count(c.path));

  // A second undo changes nothing more.
  std::string journal = os.files[office.JournalPath()].data;
  // Still 1, because a and b are passed over again, while c now equals its original and is
  // reported as unchanged.
  ASSERT_EQ(1, Undo(os, office)) << os.console;
  EXPECT_EQ(c.original, os.files[c.path].data);
  EXPECT_EQ(aNow, os.files[a.path].data);
  EXPECT_TRUE(Has(os.console, "Bez zmian (taki jak przed napraw\xA5): " +
                                  c.path + "\r\n"));
  // Compared byte for byte: files that are passed over or already in order add no line to the
  // journal.
  EXPECT_EQ(journal, os.files[office.JournalPath()].data);
}

// On a network file system a close's unlock may reach the server after
// the next open's lock: the undo's own reading of a file, closed just
// before the file is opened to be written alone, must not keep that open
// out ("locked by another program").
TEST(RepairUndo, ItsOwnReadingsLockLeftByALateCloseKeepsNoPutBackOut) {
  Office office = SmallOffice();
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  ASSERT_EQ(0, Repair(os, office)) << os.console;
  os.locksOutliveClose = true;
  ASSERT_EQ(0, Undo(os, office)) << os.console;
  for (const OfficeLedger& ledger : office.ledgers)
    EXPECT_EQ(ledger.original, os.files[ledger.path].data) << ledger.path;
  EXPECT_TRUE(Has(os.console, "Plik\xA2w przywr\xA2" "conych:               3\r\n"))
      << os.console;
}

TEST(RepairUndo, ABackupThatIsNotWhatTheJournalSaysIsNotUsed) {
  Office office = SmallOffice(1);
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  ASSERT_EQ(0, Repair(os, office)) << os.console;
  const OfficeLedger& a = office.ledgers[0];
  // One flipped bit leaves the size right, so only the digest can tell that this copy is not the
  // one the journal describes. The undo then keeps the repaired file rather than write doubtful
  // bytes over it.
  os.files[office.BackupOf(a)].data[500] ^= 1;
  ASSERT_EQ(1, Undo(os, office)) << os.console;
  EXPECT_EQ(a.repaired, os.files[a.path].data);
  EXPECT_TRUE(Has(os.console, "Pomijam " + a.path +
                                  ": kopia nie zgadza si\xA9 z dziennikiem.\r\n"))
      << os.console;
}

// A folder of a run's copies made a link to one elsewhere, holding a copy
// with the bytes the journal names: no copy of this run's, as the copy's
// own name made a link would be none.
TEST(RepairVerify, ACopyReachedThroughALinkIsNotWhole) {
  Office office = SmallOffice(2);
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  ASSERT_EQ(0, Repair(os, office)) << os.console;
  const OfficeLedger& a = office.ledgers[0];
  const OfficeLedger& b = office.ledgers[1];
  os.files[DirectoryOf(office.BackupOf(a))].isLinkedDirectory = true;
  ASSERT_EQ(1, Kprnapraw(os, {"--verify=" + office.JournalPath()}))
      << os.console;
  EXPECT_EQ("Uszkodzona kopia pliku " + a.path + " (kopia " +
                office.BackupOf(a) +
                "): w miejscu kopii jest dowi\xA5zanie.\r\n"
                "Ca\x88" "a kopia pliku " + b.path + "\r\n"
                "\r\n"
                "Kopii ca\x88ych:                       1\r\n"
                "Kopii uszkodzonych:                 1\r\n",
            os.console);
  EXPECT_EQ(0, os.openDirectories);
}

TEST(RepairUndo, TrustsNothingItDidNotCheck) {
  // After an honest repair, each way the journal, its directories or a
  // file could have been tampered with; the undo refuses and the victim,
  // a file outside the office, keeps its bytes.
  Office office = SmallOffice(1);
  const OfficeLedger& a = office.ledgers[0];
  const std::string victim = "/etc/victim";
  const std::string evil = "attacker's bytes";
  const std::string evilSha =
      "aadd2aabbf6563423a20994ac123867c21c2dd5af355f72c100f6720a7638eb2";
  struct Case {
    const char* what;
    std::function<void(FakePlatform&, const std::string& journal)> spoil;
    int exitCode;
    std::string said;
  };
  auto forged = [&](const std::string& path, const std::string& backup) {
    return [=](FakePlatform& os, const std::string& journal) {
      os.files[JoinPath(DirectoryOf(journal), "evil")].data = evil;
      Json line = {{"step", "backed_up"}, {"path", path}, {"backup", backup},
                   {"sha256", evilSha}, {"size", 16}};
      os.files[journal].data += line.dump() + "\n";
    };
  };
  const std::string refused = "B\x88\xA5" "d: dziennik ";
  const Case cases[] = {
      {"a path outside the trees", forged(victim, "evil"), 2,
       " odrzucono: wiersz 6: \x98" "cie\xBEka spoza naprawianych katalog\xA2w."},
      {"a backup above the run directory", forged(a.path, "../../evil"), 2,
       " odrzucono: wiersz 6: kopia spoza katalogu naprawy."},
      // Cut at its byte 0 by the system, the name would be another's.
      {"a backup name with a byte 0", forged(a.path, std::string("evil\0x", 6)),
       2, " odrzucono: wiersz 6: kopia spoza katalogu naprawy."},
      {"a run directory others may write",
       [](FakePlatform& os, const std::string& journal) {
         os.guards[DirectoryOf(journal)] = NameGuard::OthersWrite;
       },
       2, " mog\xA5 zmienia\x86 grupa albo inni."},
      {"a backup directory another user's",
       [](FakePlatform& os, const std::string& journal) {
         os.guards[DirectoryOf(DirectoryOf(journal))] = NameGuard::Owner;
       },
       2, " nale\xBEy do innego u\xBEytkownika ni\xBE root i uruchamiaj\xA5" "cy."},
      {"the file swapped for a link",
       [&](FakePlatform& os, const std::string&) {
         os.files[a.path].linkTo = victim;
       },
       1, "Pomijam " + a.path +
              ": plik jest dowi\xA5zaniem albo nie jest zwyk\x88ym plikiem."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform os;
    office.Put(os);
    office.PlayPerstam(os);
    os.files[victim].data = "root's own";
    ASSERT_EQ(0, Repair(os, office)) << os.console;
    c.spoil(os, office.JournalPath());
    EXPECT_EQ(c.exitCode, Undo(os, office)) << os.console;
    EXPECT_TRUE(Has(os.console, c.said)) << os.console;
    EXPECT_EQ("root's own", os.files[victim].data);
    if (c.exitCode == 2) {
      EXPECT_EQ(a.repaired, os.files[a.path].data);
      EXPECT_TRUE(Has(os.console, "Nic nie zmieniono.\r\n"));
    }
  }
}

TEST(RepairUndo, AHalfDoneFileOfAStoppedRunIsPutBack) {
  // The run ended with perstam's work half-done and no word after it in
  // the journal: the file differs from its backup in the dates alone.
  Office office = SmallOffice(1, 4);
  FakePlatform os;
  office.Put(os);
  const OfficeLedger& a = office.ledgers[0];
  // Takes the place of PlayPerstam, which is not called here: the program writes part of the file
  // itself and then ends the whole process instead of returning an exit code.
  os.program = [&](const FakeProgramCall&, std::string&) -> uint32_t {
    // Bytes 400 to 799 come from the repaired ledger and the rest stays original, as when perstam
    // was cut off between two writes.
    os.files[a.path].data.replace(400, 400, a.repaired, 400, 400);
    // Leaves RepairMain the way an exit does, so RunToExit returns 137 and no step after the start
    // of perstam reaches the journal.
    throw FakeExit{137};  // killed while perstam ran
  };
  ASSERT_EQ(137, Repair(os, office));
  EXPECT_EQ((std::vector<std::string>{"planned", "backed_up"}),
            StepsOf(Journal(os, office), a.path));
  // The file matches neither its backup nor any digest of a checked result, yet it is put back,
  // because it differs from the backup in nothing but the dates.
  ASSERT_EQ(0, Undo(os, office)) << os.console;
  EXPECT_EQ(a.original, os.files[a.path].data);
  // A half-done file with a byte changed outside the dates is not.
  Office again = SmallOffice(1, 4);
  FakePlatform other;
  again.Put(other);
  // `a` still belongs to the first office; this works because SmallOffice gives the same path and
  // bytes for the same arguments.
  other.program = [&](const FakeProgramCall&, std::string&) -> uint32_t {
    other.files[a.path].data.replace(400, 400, a.repaired, 400, 400);
    // This byte lies outside the dates, so perstam's half-done work cannot explain it and the undo
    // has to leave the file alone.
    other.files[a.path].data[401] ^= 1;
    throw FakeExit{137};
  };
  ASSERT_EQ(137, Repair(other, again));
  std::string left = other.files[a.path].data;
  ASSERT_EQ(1, Undo(other, again)) << other.console;
  // Compared with the bytes taken just before the undo: a file passed over is not changed in part
  // either.
  EXPECT_EQ(left, other.files[a.path].data);
}

struct PlanCase {
  const char* what;
  std::vector<std::string> extra;  // before the tree
  // Whether the input is a terminal; without one the question is not asked and the typed text must
  // have no effect.
  bool terminal;
  std::string typed;
  int exitCode;
  std::string shown;
  // Whether the repair went ahead; it decides both the expected contents of the files and whether
  // a backup directory may exist.
  bool carried;
};

// The cases type t with --dry-run and without a terminal too, to show that neither takes the
// answer. Only t and tak, in either case of letters as tried here, start the repair; ty, an empty
// line and the end of input count as no.
TEST(RepairPlan, WhatIsDoneWithThePlan) {
  const PlanCase cases[] = {
      {"--dry-run", {"--dry-run"}, true, "t\n", 1,
       "Pr\xA2" "ba (--dry-run): nic nie zmieniono.\r\n", false},
      {"no terminal", {}, false, "t\n", 1,
       "Bez terminala naprawa rusza tylko z opcj\xA5 --yes. Nic nie "
       "zmieniono.\r\n",
       false},
      {"answered t", {}, true, "t\n", 0,
       "Naprawi\x86 3 pliki? [t/N] ", true},
      {"answered TAK", {}, true, "TAK\n", 0, "Naprawi\x86 3 pliki? [t/N] ",
       true},
      {"answered tak", {}, true, "tak\r\n", 0, "Naprawi\x86 3 pliki? [t/N] ",
       true},
      {"answered n", {}, true, "n\n", 1,
       "Naprawi\x86 3 pliki? [t/N] Nic nie zmieniono.\r\n", false},
      {"answered ty", {}, true, "ty\n", 1, "Nic nie zmieniono.\r\n", false},
      {"answered nothing", {}, true, "\n", 1, "Nic nie zmieniono.\r\n", false},
      {"input ended", {}, true, "", 1, "Nic nie zmieniono.\r\n", false},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.what);
    Office office = SmallOffice();
    FakePlatform os;
    office.Put(os);
    office.PlayPerstam(os);
    os.inputTerminal = c.terminal;
    os.input = c.typed;
    // No --yes here, otherwise the question these cases are about would be settled beforehand.
    std::vector<std::string> arguments = {"--backup=" + office.backup};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    arguments.push_back(office.tree);
    EXPECT_EQ(c.exitCode, Kprnapraw(os, arguments)) << os.console;
    EXPECT_TRUE(Has(os.console, c.shown)) << os.console;
    for (const OfficeLedger& ledger : office.ledgers)
      EXPECT_EQ(c.carried ? ledger.repaired : ledger.original,
                os.files[ledger.path].data);
    // The backup directory does not exist at first and is made only once the plan is agreed to, so
    // a refused plan leaves no empty directory behind.
    EXPECT_EQ(c.carried, os.files.count(office.backup) > 0);
    if (!c.carried) {
      // Unchanged ledgers alone would not show a stray file or directory: no call that writes or
      // creates may have been made at all, not even for the journal.
      for (const std::string& call : os.callLog) {
        EXPECT_NE("write", call);
        EXPECT_NE("mkdir", call);
        EXPECT_NE("create", call);
      }
    }
  }
}

// Two files that need new dates but must be left out of the plan, next to one that is repaired as
// usual; the run goes on and ends with 1.
TEST(RepairPlan, RefusesWhatMustNotBeRestamped) {
  Office office = SmallOffice(1);
  // Month 13 with dates to change; and an old run's backups, walked
  // because the tree given lies in the backup directory.
  office.Add("d", "2008K880.13", 2, 0, 41);
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  // A tree inside the backup directory is accepted as an argument, but the files found there are
  // refused one by one. Re-stamping them would spoil the copies an earlier run's undo depends on.
  const std::string old = Under(office.backup, {"stare", "2008K880.6"});
  os.files[old].data = RandomLedger(1, 0, 42);
  ASSERT_EQ(1, Kprnapraw(os, {"--backup=" + office.backup, "--yes", office.tree,
                        Under(office.backup, {"stare"})}))
      << os.console;
  const OfficeLedger& thirteen = office.ledgers[1];
  EXPECT_TRUE(Has(os.console, "Pomijam " + thirteen.path +
                                  ": miesi\xA5" "c w nazwie jest spoza 1-12, "
                                  "PERSTAM wpisa\x88" "by go do dat.\r\n"))
      << os.console;
  EXPECT_TRUE(Has(os.console,
                  "Pomijam " + old + ": plik le\xBEy w katalogu kopii.\r\n"))
      << os.console;
  EXPECT_EQ(thirteen.original, os.files[thirteen.path].data);
  // The same arguments give the same bytes again, so the expected contents need not be kept from
  // above.
  EXPECT_EQ(RandomLedger(1, 0, 42), os.files[old].data);
  EXPECT_EQ(office.ledgers[0].repaired, os.files[office.ledgers[0].path].data);
  // Only the ordinary file reached perstam; the other two were refused in the plan.
  EXPECT_EQ(1u, os.programCalls.size());
  EXPECT_TRUE(Has(os.console, "Plik\xA2w pomini\xA9tych:                 2\r\n"));
}

TEST(RepairPlan, ABackupInsideATreeOrNoPerstamStopsBeforeAnything) {
  Office office = SmallOffice();
  {
    FakePlatform os;
    office.Put(os);
    const std::string inside = Under(office.tree, {"kopie"});
    // Copies inside the tree would be found by the next walk as ledgers to repair, so this is an
    // error with exit code 2 and not a file to pass over.
    ASSERT_EQ(2, Kprnapraw(os, {"--backup=" + inside, "--yes", office.tree}));
    // The whole console is compared: the message is all that is shown, without a plan or a
    // question before it.
    EXPECT_EQ("B\x88\xA5" "d: katalog kopii " + inside +
                  " le\xBEy w naprawianym katalogu " + office.tree + ".\r\n",
              os.console);
    // The tree itself as the backup directory is the border case and is refused as well.
    ASSERT_EQ(2, Kprnapraw(os, {"--backup=" + office.tree, "--yes", office.tree}));
    // The log was not cleared between the two runs, so this covers both.
    for (const std::string& call : os.callLog) EXPECT_NE("write", call);
  }
  {
    FakePlatform os;
    office.Put(os);
    os.files.erase(office.perstam);
    // RepairMain looks for perstam before it makes the plan, and only when it is not a dry run;
    // that is why the dry run below gets as far as its usual exit code 1.
    ASSERT_EQ(2, Kprnapraw(os, {"--backup=" + office.backup, "--yes", office.tree}));
    EXPECT_EQ("B\x88\xA5" "d: nie ma programu PERSTAM obok kprnapraw: " +
                  office.perstam + ".\r\n",
              os.console);
    // A dry run needs none.
    EXPECT_EQ(1, Kprnapraw(os, {"--backup=" + office.backup, "--dry-run",
                          office.tree}));
  }
}

TEST(RepairRun, ARunDirectoryOfTheSameSecondIsNeverReused) {
  Office office = SmallOffice(1);
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  // Takes the name of the first run directory before the repair starts, as an earlier run in the
  // same second would have done.
  os.files[office.JournalPath(1)].data = "kept";
  ASSERT_EQ(0, Repair(os, office)) << os.console;
  EXPECT_EQ("kept", os.files[office.JournalPath(1)].data);
  // The copies went to directory 2, and so did the journal; writing into the first would have
  // mixed two runs, and an undo could no longer tell them apart.
  EXPECT_EQ(office.ledgers[0].original,
            os.files[office.BackupOf(office.ledgers[0], 2)].data);
  EXPECT_TRUE(Has(os.console, "Kopie i dziennik: " + office.RunDirectory(2)));
}

TEST(RepairRun, ProgressOnATerminalIsClearedAtTheEnd) {
  Office office = SmallOffice();
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  os.progressShown = true;
  // Moves the fake clock on, so that the progress is drawn during a run that takes no real time.
  os.clockStep = 1000;
  ASSERT_EQ(0, Repair(os, office)) << os.console;
  // \r returns to the start of the line, so each state overwrites the one before it.
  EXPECT_TRUE(Has(os.progress, "\rkprnapraw: plik 1 z 3")) << os.progress;
  EXPECT_TRUE(Has(os.progress, "\rkprnapraw: plik 3 z 3")) << os.progress;
  // The plan's walk counts the files it has looked at.
  EXPECT_TRUE(Has(os.progress, "\rkprnapraw: przejrzanych plik\xA2w 2"))
      << os.progress;
  // Files are counted from 1; a "plik 0 z" would mean the progress was drawn before the first file
  // had begun.
  EXPECT_EQ(std::string::npos, os.progress.find("plik 0 z"));
  // The progress ends with the cursor at the start of the line, so the next text does not begin
  // behind its remains.
  EXPECT_EQ('\r', os.progress.back());
  // Progress goes to the terminal alone and must not get into the ordinary output, which may be
  // redirected to a file.
  EXPECT_EQ(std::string::npos, os.console.find("kprnapraw: plik"));
}

// A file the plan may not open to write, by its rights or because its
// medium is write-protected, is passed over as read-only before anything
// is done; the run goes on with the rest.
TEST(RepairPlan, AFileThatCannotBeWrittenIsPassedOverAsReadOnly) {
  for (OsCode code : {OsCode{5}, OsCode{19}}) {
    SCOPED_TRACE(code);
    Office office = SmallOffice(2);
    FakePlatform os;
    office.Put(os);
    office.PlayPerstam(os);
    const OfficeLedger& held = office.ledgers[1];
    os.files[held.path].readOnly = true;
    os.files[held.path].readOnlyCode = code;
    ASSERT_EQ(1, Repair(os, office)) << os.console;
    EXPECT_TRUE(Has(os.console, "Pomijam " + held.path + kReadOnlyShown))
        << os.console;
    EXPECT_EQ(held.original, os.files[held.path].data);
    EXPECT_EQ(0u, os.files.count(office.BackupOf(held)));
    EXPECT_EQ(office.ledgers[0].repaired,
              os.files[office.ledgers[0].path].data);
    EXPECT_EQ(1u, os.programCalls.size());
  }
}

// Trees of one last name are told apart in the backup by a number that
// starts at 2: the first keeps its name alone.
TEST(RepairPlan, SameNamedTreesAreNumberedInTheBackupFromTwo) {
  Office office;
  const std::string trees[] = {Under(office.home, {"a", "biuro"}),
                               Under(office.home, {"b", "biuro"}),
                               Under(office.home, {"c", "biuro"})};
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  std::vector<std::string> arguments = {"--backup=" + office.backup, "--yes"};
  for (int i = 0; i < 3; ++i) {
    os.files[Under(trees[i], {"k", "2008K880.6"})].data =
        RandomLedger(2, 0, 50 + static_cast<unsigned>(i));
    arguments.push_back(trees[i]);
  }
  ASSERT_EQ(0, Kprnapraw(os, arguments)) << os.console;
  const char* labels[] = {"biuro", "biuro-2", "biuro-3"};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(RandomLedger(2, 0, 50 + static_cast<unsigned>(i)),
              os.files[Under(office.RunDirectory(), {labels[i], "k",
                                                     "2008K880.6"})]
                  .data)
        << labels[i];
  for (const auto& [name, file] : os.files)
    EXPECT_EQ(std::string::npos, name.find("biuro-1")) << name;
}

// The line a terminal shows after what was drawn on it: each "\r" goes
// back to its start, each other byte takes the next place.
std::string ScreenLine(const std::string& drawn) {
  std::string line;
  size_t at = 0;
  for (char c : drawn) {
    if (c == '\r') {
      at = 0;
      continue;
    }
    if (at < line.size())
      line[at] = c;
    else
      line += c;
    ++at;
  }
  return line;
}

// Whatever the progress drew, of any width (ten files and more make it
// longer on the way), is blanked whole at the end: not a letter of it
// stays on the terminal.
TEST(RepairRun, TheProgressLineIsBlankedWholeAtTheEnd) {
  for (int files : {3, 12}) {
    SCOPED_TRACE(files);
    Office office;
    for (int i = 0; i < files; ++i)
      office.Add(std::string(1, static_cast<char>('a' + i)), "2008K880.6",
                 1, 0, 60 + static_cast<unsigned>(i));
    FakePlatform os;
    office.Put(os);
    office.PlayPerstam(os);
    os.progressShown = true;
    os.clockStep = 1000;
    ASSERT_EQ(0, Repair(os, office)) << os.console;
    ASSERT_TRUE(Has(os.progress, files == 3 ? "z 3" : "z 12"))
        << os.progress;
    const std::string left = ScreenLine(os.progress);
    EXPECT_EQ(std::string::npos, left.find_first_not_of(' ')) << left;
  }
}

// A file an undo of this run already put back is no longer this run's:
// repaired again later (after new entries were typed), a second undo of
// this run passes it over as changed since, rather than send the user to
// undo the later run first.
TEST(RepairUndo, AFileAlreadyPutBackIsNoLongerTheRunsToClaim) {
  Office office = SmallOffice(1);
  const OfficeLedger& ledger = office.ledgers[0];
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  ASSERT_EQ(0, Repair(os, office)) << os.console;
  ASSERT_EQ(0, Undo(os, office)) << os.console;
  ASSERT_EQ(ledger.original, os.files[ledger.path].data);
  // New entries, dated July again, and a second repair of them.
  const std::string typed = RandomLedger(4, 0, 77);
  os.files[ledger.path].data = typed;
  ASSERT_EQ(0, Repair(os, office)) << os.console;
  ASSERT_TRUE(os.files.count(office.JournalPath(2)));
  const std::string later = os.files[ledger.path].data;
  EXPECT_EQ(1, Undo(os, office, 1)) << os.console;
  EXPECT_TRUE(Has(os.console, "Pomijam " + ledger.path +
                                  ": plik zmieni\x88 si\xA9 po naprawie.\r\n"))
      << os.console;
  EXPECT_FALSE(Has(os.console, "nowsza naprawa")) << os.console;
  EXPECT_EQ(later, os.files[ledger.path].data);
}

// An undo narrowed to paths: each path given that no file of the journal
// lies within is named (as shown, its bytes escaped) and the undo ends 1,
// while the files of the paths that do match are put back all the same.
// A path that only begins with a tree's name is none of it.
TEST(RepairUndo, APathThatMatchesNothingInTheJournalIsNamedAndEnds1) {
  for (bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "on the console");
    Office office = SmallOffice();
    FakePlatform os;
    office.Put(os);
    office.PlayPerstam(os);
    ASSERT_EQ(0, Repair(os, office)) << os.console;
    const OfficeLedger& a = office.ledgers[0];
    const std::string typo = Under(office.home, {"biur"});
    const std::string odd = Under(office.tree, {"x\x1b[2Jy"});
    const std::string outside = FakePath({"etc", "passwd"});
    std::vector<std::string> arguments = {"--undo=" + office.JournalPath(),
                                          a.path, typo, odd, outside};
    if (json) arguments.push_back("--json");
    ASSERT_EQ(1, Kprnapraw(os, arguments)) << os.console;
    EXPECT_EQ(a.original, os.files[a.path].data);
    EXPECT_EQ(office.ledgers[1].repaired,
              os.files[office.ledgers[1].path].data);
    if (json) {
      Json doc = Json::parse(os.console);
      EXPECT_EQ((Json{{{"path", typo}},
                      {{"path", odd}},
                      {{"path", outside}}}),
                doc["unmatched"])
          << os.console;
      EXPECT_EQ(1, doc["restored"]);
      EXPECT_EQ(1, doc["exit_code"]);
      continue;
    }
    const std::string unmatched =
        " nie pasuje do \xBE" "adnego pliku z dziennika: nic spod niej nie "
        "przywr\xA2" "cono.\r\n";
    EXPECT_TRUE(Has(os.console, "\x97" "cie\xBEka " + typo + unmatched))
        << os.console;
    EXPECT_TRUE(Has(os.console, "\x97" "cie\xBEka " +
                                    Under(office.tree, {"x\\x1b[2Jy"}) +
                                    unmatched))
        << os.console;
    EXPECT_TRUE(Has(os.console, "\x97" "cie\xBEka " + outside + unmatched));
    EXPECT_FALSE(Has(os.console, "\x97" "cie\xBEka " + a.path));
    EXPECT_TRUE(Has(os.console, "Plik\xA2w przywr\xA2" "conych:               1\r\n"));
  }
  // Every path given matched: the undo ends 0, and names none.
  Office office = SmallOffice();
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  ASSERT_EQ(0, Repair(os, office)) << os.console;
  ASSERT_EQ(0, Kprnapraw(os, {"--undo=" + office.JournalPath(), office.tree,
                              office.ledgers[1].path}))
      << os.console;
  EXPECT_FALSE(Has(os.console, "nie pasuje")) << os.console;
  for (const OfficeLedger& ledger : office.ledgers)
    EXPECT_EQ(ledger.original, os.files[ledger.path].data);
}

// The journal of a run that ended before its last file (killed, the power
// gone, or a failure that stopped it): the undo puts back what the run did
// and says after how many of the planned files it stopped, the others
// untouched by it. The planned number is the first line's; a first line
// that does not tell it (an older journal) has it from the planned lines.
TEST(RepairUndo, AnUndoOfARunThatStoppedEarlySaysAfterHowManyFiles) {
  struct Case {
    const char* what;
    bool json;
    bool dropFiles;  // the first line without its number of files
    bool fail;       // the second file's backup fails, not perstam killed
  };
  const Case cases[] = {
      {"the console", false, false, false},
      {"--json", true, false, false},
      {"a first line without the number", false, true, false},
      {"a failure stopped it", false, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Office office = SmallOffice();
    FakePlatform os;
    office.Put(os);
    office.PlayPerstam(os);
    const OfficeLedger& b = office.ledgers[1];
    auto perstam = os.program;
    os.program = [&](const FakeProgramCall& call,
                     std::string& output) -> uint32_t {
      if (call.directory + kPathSeparator + call.arguments.at(0) == b.path)
        throw FakeExit{137};  // killed while perstam ran on the second
      return perstam(call, output);
    };
    if (c.fail) {
      os.program = perstam;
      os.failCalls.insert({"create", office.BackupOf(b)});
      os.faultCode = 32;
    }
    ASSERT_EQ(c.fail ? 2 : 137, Repair(os, office));
    std::string& journal = os.files[office.JournalPath()].data;
    // The third file may have been under way beside the second: then it
    // ended too, and counts among those the run came to.
    const bool thirdDone =
        StepsOf(JournalLines(journal), office.ledgers[2].path).size() > 1;
    if (c.dropFiles) {
      std::vector<Json> lines = JournalLines(journal);
      ASSERT_EQ(3u, lines[0]["files"]);
      lines[0].erase("files");
      journal.clear();
      for (const Json& line : lines) journal += line.dump() + "\n";
    }
    std::vector<std::string> arguments = {"--undo=" + office.JournalPath()};
    if (c.json) arguments.push_back("--json");
    ASSERT_EQ(0, Kprnapraw(os, arguments)) << os.console;
    for (const OfficeLedger& ledger : office.ledgers)
      EXPECT_EQ(ledger.original, os.files[ledger.path].data);
    if (c.json) {
      Json doc = Json::parse(os.console);
      EXPECT_EQ((Json{{"after", thirdDone ? 2 : 1}, {"of", 3}}),
                doc["run_stopped"])
          << os.console;
      continue;
    }
    EXPECT_TRUE(Has(os.console,
                    "Naprawa zatrzyma\x88" "a si\xA9 po " +
                        std::to_string((c.fail ? 2 : 1) + (thirdDone ? 1 : 0)) +
                        " z 3 plik\xA2w w "
                    "planie; pozosta\x88ych nie dotkn\xA9\x88" "a.\r\n"))
        << os.console;
  }
  // A run that came to its last file says nothing of the kind.
  Office office = SmallOffice();
  FakePlatform os;
  office.Put(os);
  office.PlayPerstam(os);
  ASSERT_EQ(0, Repair(os, office)) << os.console;
  ASSERT_EQ(0, Undo(os, office)) << os.console;
  EXPECT_FALSE(Has(os.console, "zatrzyma\x88" "a si\xA9")) << os.console;
  ASSERT_EQ(0, Kprnapraw(os, {"--undo=" + office.JournalPath(), "--json"}));
  EXPECT_FALSE(Json::parse(os.console).contains("run_stopped"));
}

}  // namespace
